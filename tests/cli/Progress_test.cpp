// The progress line on a terminal, drawn into memory with a clock the test
// moves.
#include "Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace q7 {
namespace {

using namespace std::chrono_literals;

// A stream whose bytes the test reads back.
class TMemoryStream {
 public:
  TMemoryStream() : FFile(::open_memstream(&FData, &FSize)) {}
  ~TMemoryStream() {
    std::fclose(FFile);
    std::free(FData);
  }
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::FILE* File() const { return FFile; }
  // What was written since the last call.
  std::string Take() {
    std::fflush(FFile);
    std::string s(FData + FRead, FSize - FRead);
    FRead = FSize;
    return s;
  }

 private:
  char* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FRead = 0;
  std::FILE* FFile;
};

class ProgressTest : public ::testing::Test {
 protected:
  // 10 s of audio at 1000 bytes a second.
  TProgress Make(const bool live, const std::string& name = "in.wav") {
    return TProgress(Out.File(), live, true, name, 10000, 1000, [this] { return Time; });
  }

  TMemoryStream Out;
  TProgress::TClock::time_point Time{};
};

TEST_F(ProgressTest, LiveLineShowsShareTimesAndRate) {
  TProgress p = Make(true);
  Time += 50ms;
  p.Update(100);
  EXPECT_EQ(Out.Take(), "") << "drawn at most ten times a second";
  Time += 950ms;
  p.Update(2500);
  // A quarter in 1 s: 3 s left at that rate, 2.5 s of audio a second.
  EXPECT_EQ(Out.Take(), "\rin.wav   25%  elapsed 0:01  left 0:03  realtime x2.5\033[K");
  Time += 61s;
  p.Update(5000);
  EXPECT_EQ(Out.Take(), "\rin.wav   50%  elapsed 1:02  left 1:02  realtime x0.1\033[K");
  Time += 1h;
  p.Update(10000);
  EXPECT_EQ(Out.Take(), "\rin.wav  100%  elapsed 1:01:02  left 0:00  realtime x0.0\033[K");
}

TEST_F(ProgressTest, NoTimeLeftBeforeTheFirstBytes) {
  TProgress p = Make(true);
  Time += 1s;
  p.Update(0);
  EXPECT_EQ(Out.Take(), "\rin.wav    0%  elapsed 0:01  realtime x0.0\033[K");
}

// Interrupted or failed, the line goes to the end of the terminal's line
// (an echoed ^C with it), the cursor at its start for the next message.
TEST_F(ProgressTest, CancelErasesTheLineAndLeavesNothing) {
  TProgress p = Make(true);
  Time += 1s;
  p.Update(2500);
  Out.Take();
  p.Cancel();
  EXPECT_EQ(Out.Take(), "\r\033[K");
  p.Cancel();
  EXPECT_EQ(Out.Take(), "") << "nothing left to erase";
}

TEST_F(ProgressTest, FinishErasesTheLineBeforeTheSummary) {
  TProgress p = Make(true);
  Time += 1s;
  p.Update(2500);
  Out.Take();
  Time += 1s;
  p.Finish(10000);
  EXPECT_EQ(Out.Take(), "\r\033[Kin.wav: elapsed time: 2 sec 0 msec, realtime factor 5.0\n");
}

TEST_F(ProgressTest, WithoutATerminalOnlyTheSummary) {
  TProgress p = Make(false);
  Time += 1s;
  p.Update(2500);
  p.Cancel();
  EXPECT_EQ(Out.Take(), "");
  p.Finish(10000);
  EXPECT_EQ(Out.Take(), "in.wav: elapsed time: 1 sec 0 msec, realtime factor 10.0\n");
}

// A name's line breaks and escape sequences never reach the terminal raw.
TEST_F(ProgressTest, NamesAreQuoted) {
  TProgress p = Make(true, "a\nb\x1b[2J.wav");
  Time += 1s;
  p.Update(2500);
  EXPECT_EQ(Out.Take(),
            "\r'a'$'\\n''b'$'\\033''[2J.wav'   25%  elapsed 0:01  left 0:03  realtime x2.5\033[K");
  p.Finish(10000);
  const std::string summary = "\r\033[K'a'$'\\n''b'$'\\033''[2J.wav': elapsed time: ";
  EXPECT_EQ(Out.Take().substr(0, summary.size()), summary);
}

TEST(ClockTextTest, MinutesThenHours) {
  EXPECT_EQ(ClockText(0), "0:00");
  EXPECT_EQ(ClockText(65), "1:05");
  EXPECT_EQ(ClockText(3599), "59:59");
  EXPECT_EQ(ClockText(3723), "1:02:03");
  EXPECT_EQ(ClockText(100 * 3600), "100:00:00");
}

}  // namespace
}  // namespace q7
