/*
 * Tests that ClockTime writes a frame position as hours, minutes, seconds and milliseconds, and
 * that ClipWarning joins per-channel clip counts into one message naming only the channels that
 * clipped.
 */
#include "ClipWarning.h"

#include <gtest/gtest.h>

#include <vector>

namespace q7 {
namespace {

TEST(ClockTimeTest, HoursMinutesSecondsAndMilliseconds) {
  // 15214 frames at 44100 Hz are 0.34499 s, truncated to 344 ms. A rate of 0 gives zero time.
  const struct {
    std::uint64_t Frame;
    std::uint32_t Rate;
    const char* Text;
  } cases[] = {
      {0, 44100, "0:00:00.000"},
      {44099, 44100, "0:00:00.999"},  // rounded down, never to the next second
      {44100 * 62 + 15214, 44100, "0:01:02.344"},
      {192000ULL * (3 * 3600 + 59 * 60 + 59) + 191999, 192000, "3:59:59.999"},
      {48000ULL * 3600 * 100, 48000, "100:00:00.000"},
      {123, 0, "0:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockTime(c.Frame, c.Rate), c.Text) << c.Frame;
}

TEST(ClipWarningTest, NamesTheChannelsThatClippedAlone) {
  const auto count = [](std::uint64_t samples, std::uint64_t first) {
    TClipCount c;
    c.Samples = samples;
    c.FirstFrame = c.LastFrame = first;
    return c;
  };
  // All-zero counts and an empty list both give no message.
  EXPECT_EQ(ClipWarning(std::vector<TClipCount>(2), 44100), "");
  EXPECT_EQ(ClipWarning({}, 44100), "");
  // 54428 frames are 1.2342 s, and 89 frames past 12 minutes are 0.002 s. Only the first entry
  // says "samples".
  EXPECT_EQ(ClipWarning(std::vector{count(88422, 54428), count(7, 44100 * 720 + 89)}, 44100),
            "output clipped: 88422 samples in channel 1 (first at 0:00:01.234), "
            "7 in channel 2 (first at 0:12:00.002)");
  // Channels are numbered from 1 by position, so the empty ones skipped still count. A single clip
  // reads "sample".
  EXPECT_EQ(ClipWarning(std::vector{TClipCount{}, TClipCount{}, count(1, 48000)}, 48000),
            "output clipped: 1 sample in channel 3 (first at 0:00:01.000)");
}

}  // namespace
}  // namespace q7
