// File names as messages show them, against a fixed table and against the
// system's own listing of the same names.
#include "platform/QuotedName.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace q7 {
namespace {

struct TCase {
  const char* Name;
  const char* Shown;
  bool AsListed = true;  // as the system's listing shows a file of that name
};

// Names that need no quotes, names that need them, and what no terminal
// should receive raw.
constexpr TCase kCases[] = {
    {"plain.wav", "plain.wav"},
    {"dir/take_2-final+mix,v1.0:a@b%c.wav", "dir/take_2-final+mix,v1.0:a@b%c.wav", false},
    {"a]", "a]"},
    {"a#b~c", "a#b~c"},
    {"{a}", "{a}"},
    {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav"},
    {"\xe6\x97\xa5\xe6\x9c\xac.wav", "\xe6\x97\xa5\xe6\x9c\xac.wav"},
    {"", "''", false},
    {"a b.wav", "'a b.wav'"},
    {"#c", "'#c'"},
    {"~home", "'~home'"},
    {"{", "'{'"},
    {"$HOME", "'$HOME'"},
    {"x`y", "'x`y'"},
    {"q\"d", "'q\"d'"},
    {"back\\slash", "'back\\slash'"},
    {"a!b", "'a!b'"},
    {"a*b?[c]", "'a*b?[c]'"},
    {"a=b", "'a=b'"},
    {"a|b&c;d(e)<f>^g", "'a|b&c;d(e)<f>^g'"},
    {"it's.wav", "\"it's.wav\""},
    {"it's a caf\xc3\xa9", "\"it's a caf\xc3\xa9\""},
    {"'", "\"'\""},
    {"it's $x", "'it'\\''s $x'"},
    {"it's\\", "'it'\\''s\\'"},
    {"a\nb.wav", "'a'$'\\n''b.wav'"},
    {"tab\there", "'tab'$'\\t''here'"},
    {"cr\r", "'cr'$'\\r'"},
    {"bell\a\b\v\f", "'bell'$'\\a\\b\\v\\f'"},
    {"esc\x1b[31m", "'esc'$'\\033''[31m'"},
    {"del\x7f", "'del'$'\\177'"},
    {"a\x01\x02" "b", "'a'$'\\001\\002''b'"},
    {"caf\xe9.wav", "'caf'$'\\351''.wav'"},
    {"caf\xe9\xe9x", "'caf'$'\\351\\351''x'"},
    {"\xc3", "''$'\\303'"},
    {"\xc2\x85nel", "''$'\\302\\205''nel'"},      // a C1 control
    {"\xed\xa0\x80", "''$'\\355\\240\\200'"},      // a surrogate
    {"\xc0\xaf", "''$'\\300\\257'"},               // an overlong slash
    {"\x01'", "''$'\\001'\\'''"},
    {"a'\tb'c", "'a'\\'''$'\\t''b'\\''c'"},
    {"x\nit's", "'x'$'\\n''it'\\''s'"},
    // A quote and an escape at the end: the listing below opens with '' for
    // these and loses its $ where the name starts escaped; these read back.
    {"it's\n", "'it'\\''s'$'\\n'", false},
    {"\x01it's\x02", "''$'\\001''it'\\''s'$'\\002'", false},
};

TEST(QuotedNameTest, QuotesOnlyWhatNeedsIt) {
  for (const TCase& c : kCases) EXPECT_EQ(QuotedName(c.Name), c.Shown) << c.Shown;
}

// The listing's quoting for the same names made as files, where the system
// has the listing and a UTF-8 character table.
TEST(QuotedNameTest, MatchesTheSystemListing) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) GTEST_SKIP() << "no C.UTF-8 locale";
  ::freelocale(utf8);
  if (std::system("ls --quoting-style=shell-escape -d / >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ls without --quoting-style";
  char dir[] = "/tmp/q7-quoted-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::vector<std::string> expected;
  for (const TCase& c : kCases) {
    if (!c.AsListed) continue;
    const std::string name = c.Name;
    std::ofstream(std::string(dir) + "/" + name);
    expected.push_back(QuotedName(name));
  }
  // A code point not assigned yet, and a printable one that shows nothing.
  const std::string unassigned = "\xcd\xb8";  // U+0378
  std::ofstream(std::string(dir) + "/" + unassigned);
  expected.push_back(QuotedName(unassigned));
  std::ofstream(std::string(dir) + "/zw\xe2\x80\x8bsp");
  expected.push_back(QuotedName("zw\xe2\x80\x8bsp"));

  std::vector<std::string> listed;
  const std::string command =
      std::string("LC_ALL=C.UTF-8 ls --quoting-style=shell-escape -1 -A ") + dir;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      listed.push_back(l);
    }
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace q7
