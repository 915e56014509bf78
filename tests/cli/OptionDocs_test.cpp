// The options q7dec's --help lists are the ones its manual page and the
// README describe: an option added to the table and not documented, or
// documented and gone, fails here.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "Process.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using TNames = std::set<std::string>;

// Every "-x" and "--name" in text.
TNames OptionNames(const std::string& text) {
  static const std::regex option(R"((^|[^A-Za-z0-9_-])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
  TNames names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[2];
    // "-10.0" and "-12.5" are levels, not options.
    if (name.size() == 2 || name.rfind("--", 0) == 0) names.insert(name);
  }
  return names;
}

// The option entries of --help: the lines that start with two spaces and a
// dash, up to the first section after the options.
TNames HelpOptions() {
  test::TTempDir dir;
  const test::TRunResult r = test::RunProgram({Q7DEC_PATH, "--help"}, dir.Path());
  std::string entries;
  std::istringstream lines(r.Out.substr(0, r.Out.find("\nSupported inputs:")));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  -", 0) == 0) entries += line.substr(0, line.find("  ", 2)) + "\n";
  return OptionNames(entries);
}

// The manual page's OPTIONS section: the tag line after each .TP.
TNames ManPageOptions() {
  std::string page = test::ReadText(Q7DEC_MANPAGE);
  const std::size_t from = page.find(".SH OPTIONS"), to = page.find(".SH", from + 1);
  std::istringstream lines(page.substr(from, to - from));
  std::string tags;
  bool tag = false;
  for (std::string line; std::getline(lines, line); tag = line == ".TP")
    if (tag) tags += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\n";
  return OptionNames(tags);
}

// The README's list: the items after "Options:" in the command-line
// decoder's section.
TNames ReadmeOptions() {
  const std::string readme = test::ReadText(Q7_README);
  const std::size_t from = readme.find("\n- ", readme.find("\nOptions:"));
  const std::size_t to = readme.find("\n\n", from);
  std::string list = readme.substr(from, to - from);
  // Only names in backticks are entries; prose may mention others.
  std::string quoted;
  for (std::size_t at = list.find('`'); at != std::string::npos; at = list.find('`', at + 1)) {
    const std::size_t end = list.find('`', at + 1);
    if (end == std::string::npos) break;
    quoted += list.substr(at + 1, end - at - 1) + "\n";
    at = end;
  }
  return OptionNames(quoted);
}

TEST(OptionDocsTest, HelpManPageAndReadmeListTheSameOptions) {
  const TNames help = HelpOptions();
  ASSERT_TRUE(help.count("--level") == 1 && help.count("-l") == 1) << "no options in --help";
  EXPECT_EQ(ManPageOptions(), help) << "packaging/q7dec.1 OPTIONS against q7dec --help";
  EXPECT_EQ(ReadmeOptions(), help) << "README's option list against q7dec --help";
}

}  // namespace
}  // namespace q7
