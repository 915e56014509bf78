// The overview's passes in the background: the input first, then decoded,
// the picture q7dec draws, a file let go of at once, and what cannot be read.
#include "OverviewFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "EventQueue.h"
#include "OverviewPicture.h"
#include "TestFace.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

constexpr std::uint32_t kRate = 44100;

// 16-bit stereo: a 1 kHz tone, then noise.
test::TBytes ToneThenNoise(const double ToneSeconds, const double NoiseSeconds) {
  // The fixed seed makes the noise the same on every run, so both analyses compared below see
  // identical samples.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-12000, 12000);
  test::TBytes data;
  // At 3.0 s of tone and 2.0 s of noise this gives 132300 tone frames out of 220500 frames in all.
  const auto tone = static_cast<std::size_t>(ToneSeconds * kRate);
  const auto all = tone + static_cast<std::size_t>(NoiseSeconds * kRate);
  for (std::size_t i = 0; i < all; ++i) {
    // The tone peaks at 6000 and the noise stays within ±12000, both well inside the int16 range.
    const auto v = static_cast<std::int16_t>(
        i < tone ? 6000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / kRate) : noise(random));
    // Each frame holds the same value twice, as two little-endian 16-bit samples.
    for (int ch = 0; ch < 2; ++ch) test::AppendLE16(data, static_cast<std::uint16_t>(v));
  }
  return test::CanonicalWav({1, 2, kRate, 4, 16}, data);
}

// The feed's events are delivered by hand, as a face's thread would.
class OverviewFeedTest : public ::testing::Test {
 protected:
  // Feed events are only queued by its background work. This loop delivers them on the test thread
  // every 2 ms, which is how Face.OverviewChanged gets called, until Busy clears or a minute
  // passes.
  bool WaitIdle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Feed.View().Busy && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Queue.Deliver();
    }
    return !Feed.View().Busy;
  }
  // Members are built in declaration order, so Face exists before Queue takes it and Queue before
  // Feed. Destruction runs in reverse, so Feed goes first.
  test::TTempDir Dir;
  test::TTestFace Face;
  TEventQueue Queue{Face};
  TOverviewFeed Feed{Queue};
};

TEST_F(OverviewFeedTest, FillsInputFirstThenDecodedAsQ7decDrawsIt) {
  const std::string path = Dir.Write("in.wav", ToneThenNoise(3.0, 2.0));
  std::vector<bool> decoded;
  // Records the Decoded flag at every change, so the order of the two passes can be checked
  // afterwards.
  Face.OnOverview = [&] { decoded.push_back(Feed.View().Overview.Decoded); };
  Feed.Open(path, -12.0);
  EXPECT_TRUE(Feed.View().Busy);
  ASSERT_TRUE(WaitIdle());
  ASSERT_FALSE(decoded.empty());
  EXPECT_FALSE(decoded.front());
  EXPECT_TRUE(decoded.back());
  const TOverview& o = Feed.View().Overview;
  EXPECT_EQ(o.Columns, kDefaultOverviewColumns);
  EXPECT_EQ(o.FilledColumns, o.Columns);
  ASSERT_TRUE(o.Tone);
  // The tone must be found ending where the noise starts, at 3.0 s give or take 0.15.
  EXPECT_NEAR(o.Tone->EndSeconds, 3.0, 0.15);

  // A direct analysis of the same file, with the same column count and level, must draw exactly
  // the pixels the feed's result draws.
  const TOverviewResult r = AnalyseOverview(path, {kDefaultOverviewColumns, -12.0, true});
  EXPECT_EQ(DrawOverview(o, o.Columns, kDefaultOverviewHeight).Pixels,
            DrawOverview(r.Overview, r.Overview.Columns, kDefaultOverviewHeight).Pixels);
}

TEST_F(OverviewFeedTest, LetsGoAtOnceAndSaysWhatItCannotRead) {
  // 120 s of noise keeps the analysis running while the feed is reopened, cleared and destroyed.
  const std::string longFile = Dir.Write("long.wav", ToneThenNoise(0.0, 120.0));
  {
    TEventQueue queue(Face);
    TOverviewFeed feed(queue);
    feed.Open(longFile, -10.0);
    feed.Open(longFile, -10.0);
    // Clear must take effect before returning, leaving the view idle and empty even though a long
    // analysis was under way.
    feed.Clear();
    EXPECT_FALSE(feed.View().Busy);
    EXPECT_EQ(feed.View().Overview.Columns, 0U);
    // The feed and its queue then go out of scope mid-analysis, and the test only goes on once
    // their destruction returns.
    feed.Open(longFile, -10.0);
  }  // destroyed while busy

  // Four bytes that are not a WAV file; the analysis must end idle with no overview and an error
  // naming the path.
  const std::string bad = Dir.Write("bad.wav", {'n', 'o', 'p', 'e'});
  Feed.Open(bad, -10.0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Feed.View().Overview.Columns, 0U);
  EXPECT_EQ(Feed.View().Error.find(bad) == std::string::npos, false) << Feed.View().Error;
}

}  // namespace
}  // namespace q7
