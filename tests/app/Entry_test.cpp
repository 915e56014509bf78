// The window's command as a user meets it on a terminal: --help and
// --version answered without a window, and a clear exit without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Process.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

struct TEntryCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> Unset;  // environment variables taken away
  int ExitCode;
  std::string OutStart;  // standard output starts with it
  std::string ErrPart;   // standard error contains it ("" : is empty)
};

void PrintTo(const TEntryCase& c, std::ostream* os) { *os << c.Name; }

const std::vector<std::string> NoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

const TEntryCase EntryCases[] = {
    {"Help", {"--help"}, {}, 0, "Usage: q7-audio-decoder [INPUT.wav]\n", ""},
    {"ShortHelp", {"-h"}, NoDisplay, 0, "Usage: q7-audio-decoder", ""},
    {"Version", {"--version"}, NoDisplay, 0, "q7-audio-decoder (q7 Audio Decoder) 1.0.1\n", ""},
    {"NoDisplay", {}, NoDisplay, 1, "", "q7-audio-decoder: cannot open the window: there is no display"},
    {"NoDisplayWithAFile", {"in.wav"}, NoDisplay, 1, "", "q7dec"},
    // A display that is named but not there: Qt's own failure, told as ours.
    {"UnreachableDisplay", {"-platform", "xcb:display=:99"}, {"DISPLAY", "WAYLAND_DISPLAY"}, 1, "",
     "cannot open the window: the display cannot be reached"},
};

class EntryTest : public testing::TestWithParam<TEntryCase> {};

TEST_P(EntryTest, AnswersOnTheTerminal) {
  const TEntryCase& c = GetParam();
  // The child inherits this process's environment.
  for (const std::string& name : c.Unset) ::unsetenv(name.c_str());
  test::TTempDir dir;
  std::vector<std::string> args = {Q7_WINDOW_PATH};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const test::TRunResult r = test::RunProgram(args, dir.Path());
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
  EXPECT_EQ(r.Out.rfind(c.OutStart, 0), 0U) << r.Out;
  if (c.ErrPart.empty())
    EXPECT_EQ(r.Err, "");
  else
    EXPECT_NE(r.Err.find(c.ErrPart), std::string::npos) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Window, EntryTest, testing::ValuesIn(EntryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace q7
