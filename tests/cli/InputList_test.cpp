// Splitting --files-from lists, and the lists that are refused.

#include "InputList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace q7 {
namespace {

using namespace std::string_literals;

// Each case splits Text, in NUL mode when Nul is set, and must give exactly the expected paths or
// the expected refusal; empty entries vanish in both modes, and a refused list yields no paths at
// all.
TEST(InputListTest, SplitsOrRefuses) {
  const std::string nulRefusal = "holds NUL bytes; use -0 (--null) for NUL-separated lists";
  const std::string crRefusal =
      "its lines end in CR alone; give one path per line ending in LF or CR LF, or use -0 "
      "(--null) with NUL-separated paths";
  const struct {
    const char* Name;
    std::string Text;
    bool Nul;
    std::vector<std::string> Paths;
    std::string Refusal;
  } cases[] = {
      {"Lines", "a.wav\nb.wav\n", false, {"a.wav", "b.wav"}, ""},
      {"NoLastLineEnd", "a.wav\nb.wav", false, {"a.wav", "b.wav"}, ""},
      {"CrLf", "a.wav\r\n\r\nb.wav\r\n", false, {"a.wav", "b.wav"}, ""},
      {"OneLineEndingInCr", "a.wav\r", false, {"a.wav"}, ""},
      // A CR inside a name of a list of lines is the name's.
      {"CrInsideAName", "a\rb.wav\nc.wav\n", false, {"a\rb.wav", "c.wav"}, ""},
      {"CrAlone", "a.wav\rb.wav\r", false, {}, crRefusal},
      {"CrAloneNoLastEnd", "a.wav\rb.wav", false, {}, crRefusal},
      {"NulWithoutDashZero", "a.wav\0b.wav\0"s, false, {}, nulRefusal},
      {"NulInALineList", "a.wav\nb\0.wav\n"s, false, {}, nulRefusal},
      {"Nul", "a.wav\0b.wav"s, true, {"a.wav", "b.wav"}, ""},
      {"NulTrailing", "a.wav\0b.wav\0"s, true, {"a.wav", "b.wav"}, ""},
      {"NulEmptyEntries", "\0a.wav\0\0b.wav\0\0"s, true, {"a.wav", "b.wav"}, ""},
      {"NulNewlineInName", "odd\nname.wav\0b.wav\r\n\0"s, true, {"odd\nname.wav", "b.wav\r\n"}, ""},
      {"Empty", "", false, {}, ""},
      {"EmptyLines", "\n\r\n\n", false, {}, ""},
  };
  // SCOPED_TRACE tags every failure with the case's name, since one test walks the whole table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // "a.wav\r" passes as one line, while two CR-ended entries are refused: a lone final CR counts
    // as a line end, repeated CRs as a CR-only list.
    const TInputList list = SplitInputList(c.Text, c.Nul);
    EXPECT_EQ(list.Paths, c.Paths);
    EXPECT_EQ(list.Refusal, c.Refusal);
    // Error stays empty here: it is only for a list that cannot be read, never for one that is
    // read and refused.
    EXPECT_EQ(list.Error, "");
  }
}

TEST(InputListTest, UnreadableListSaysWhy) {
  const TInputList list = ReadInputList("/nonexistent/q7/list.txt", false);
  // Error carries the system's wording for the failed open, and no paths come back with it.
  EXPECT_EQ(list.Error, "No such file or directory");
  EXPECT_TRUE(list.Paths.empty());
}

}  // namespace
}  // namespace q7
