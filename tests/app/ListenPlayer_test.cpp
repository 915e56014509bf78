// The listening player: what its ring hands out against a listen source
// decoding the same frames, with the level changed and a jump made while it
// plays.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cmath>
#include <numbers>
#include <thread>

#include "ListenPlayer.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kPiece = static_cast<std::size_t>(TListenPlayer::kPieceSeconds * kRate);
constexpr std::size_t kFade = static_cast<std::size_t>(TListenPlayer::kFadeSeconds * kRate);

// 16-bit stereo whose bands swell at different paces and never fall silent.
test::TBytes Programme(double Seconds) {
  test::TBytes data;
  for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = std::fmod(t, 0.7) < 0.25 ? 0.5 : 0.05;
    const double l = env * std::sin(2 * std::numbers::pi * 330 * t) +
                     0.02 * std::sin(2 * std::numbers::pi * 5000 * t);
    const double r = 0.3 * std::sin(2 * std::numbers::pi * 90 * t) * env +
                     0.05 * std::sin(2 * std::numbers::pi * 2500 * t);
    for (const double v : {l, r})
      test::AppendLE16(data,
                       static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
  }
  return test::CanonicalWav(test::TFmt{1, 2, kRate, 4, 16}, data);
}

std::vector<float> Render(TListenSource& S, std::size_t Frames) {
  std::vector<float> out(Frames * 2);
  out.resize(S.Render(out) * 2);
  return out;
}

// Decodes exactly Frames, so that a level set afterwards applies from the
// next frame.
std::vector<float> RenderExactly(TListenSource& S, std::size_t Frames) {
  std::vector<float> out(Frames * 2), recorded(Frames * 2);
  out.resize(S.RenderBoth(out, recorded) * 2);
  return out;
}

class ListenPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { FPath = FDir.Write("take.wav", Programme(9.0)); }

  // Takes Frames as a device does, in small reads, giving the player's
  // thread the time real playback would.
  void Pull(std::size_t Frames, std::size_t Chunk = 480) {
    std::vector<float> v(2 * Chunk);
    for (std::size_t done = 0; done < Frames; done += Chunk) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      FPlayer.Read(v);
      FHeard.insert(FHeard.end(), v.begin(), v.end());
    }
  }
  std::size_t HeardFrames() const { return FHeard.size() / 2; }
  // Starts and waits until the start's sound is in the ring: the pre-roll
  // is decoded in the background.
  void Start(std::uint64_t From, double LevelDb, TListenKind Kind) {
    ASSERT_FALSE(FPlayer.Start(FPath, From, LevelDb, Kind).has_value());
    while (!FPlayer.Primed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // First frame from From on where the heard sound and Want part.
  std::size_t FirstDifference(const std::vector<float>& Want, std::size_t From = 0) const {
    for (std::size_t i = 2 * From; i < std::min(FHeard.size(), Want.size()); ++i)
      if (FHeard[i] != Want[i]) return i / 2;
    return std::min(FHeard.size(), Want.size()) / 2;
  }
  std::unique_ptr<TListenSource> Reference(std::uint64_t Frame, double LevelDb) const {
    auto s = std::make_unique<TListenSource>();
    EXPECT_FALSE(s->Open(FPath).has_value());
    s->SetLevel(LevelDb);
    s->Seek(Frame);
    return s;
  }

  test::TTempDir FDir;
  std::string FPath;
  TListenPlayer FPlayer;
  std::vector<float> FHeard;
};

TEST_F(ListenPlayerTest, HandsOutExactlyTheDecodeFromThePosition) {
  const struct {
    std::uint64_t From;
    TListenKind Kind;
  } cases[] = {{0, TListenKind::Decoded}, {3 * kRate + 17, TListenKind::Decoded},
               {2 * kRate, TListenKind::Recorded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From);
    FHeard.clear();
    Start(c.From, -12.0, c.Kind);
    Pull(kRate);
    auto ref = Reference(c.From, -12.0);
    ref->SetKind(c.Kind);
    const auto want = Render(*ref, kRate);
    EXPECT_EQ(FirstDifference(want), kRate);
    EXPECT_EQ(FPlayer.Underruns(), 0u);
    EXPECT_EQ(FPlayer.Heard(0).Frame, c.From + kRate);
    FPlayer.Stop();
  }
}

TEST_F(ListenPlayerTest, ANewLevelIsHeardFromTheNextPieceAhead) {
  Start(0, -10.0, TListenKind::Decoded);
  Pull(kRate / 2);
  const std::size_t asked = HeardFrames();
  FPlayer.SetLevel(-20.0);
  Pull(kRate / 2);
  const std::size_t change = FirstDifference(Render(*Reference(0, -10.0), kRate));
  // What had already reached the ring a piece ahead is decoded again.
  EXPECT_GE(change, asked);
  EXPECT_LE(change, asked + 2 * kPiece);
  // Every frame is what a decode changing its level there gives.
  auto ref = Reference(0, -10.0);
  auto want = RenderExactly(*ref, change);
  ref->SetLevel(-20.0);
  const auto rest = Render(*ref, kRate - change);
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(FirstDifference(want), kRate);
  EXPECT_EQ(FPlayer.Underruns(), 0u);
}

TEST_F(ListenPlayerTest, AJumpPlaysOnThenCrossfadesWithoutAGap) {
  Start(kRate, -10.0, TListenKind::Decoded);
  Pull(kRate / 5);
  const std::size_t asked = HeardFrames();
  const std::uint64_t target = 7 * kRate;
  FPlayer.Seek(target);
  while (FPlayer.SeekPending()) Pull(kPiece);
  Pull(kRate / 5);
  EXPECT_EQ(FPlayer.Underruns(), 0u) << "a gap while the jump was prepared";

  // The old sound plays on, exact, until the switch.
  const auto oldWant = Render(*Reference(kRate, -10.0), HeardFrames());
  const std::size_t cut = FirstDifference(oldWant);
  EXPECT_GE(cut, asked);
  // Then, after the crossfade, the new position decoded with its pre-roll.
  std::vector<float> want(2 * cut, 0.0f);
  const auto after = Render(*Reference(target, -10.0), HeardFrames() - cut);
  want.insert(want.end(), after.begin(), after.end());
  EXPECT_EQ(FirstDifference(want, cut + kFade), HeardFrames());
  // Within the fade each sample lies between the two it joins.
  for (std::size_t i = 2 * cut; i < 2 * (cut + kFade); ++i) {
    const float lo = std::min(oldWant[i], want[i]), hi = std::max(oldWant[i], want[i]);
    EXPECT_GE(FHeard[i], lo - 1e-6f) << i / 2;
    EXPECT_LE(FHeard[i], hi + 1e-6f) << i / 2;
  }
  EXPECT_EQ(FPlayer.Heard(0).Frame, target + (HeardFrames() - cut));
}

// Start returns before any decoding; a burst of jumps plays the last one,
// and the silence before the first sound is no gap.
TEST_F(ListenPlayerTest, StartAnswersAtOnceAndABurstOfJumpsPlaysTheLast) {
  ASSERT_FALSE(FPlayer.Start(FPath, 5 * kRate, -10.0, TListenKind::Decoded).has_value());
  EXPECT_TRUE(FPlayer.SeekPending());
  for (const std::uint64_t at : {kRate, 2 * kRate, 6 * kRate, 3 * kRate}) FPlayer.Seek(at);
  while (FPlayer.SeekPending() || !FPlayer.Primed()) Pull(kPiece);
  EXPECT_EQ(FPlayer.Underruns(), 0u);
  FHeard.clear();
  const std::uint64_t from = FPlayer.Heard(0).Frame;
  EXPECT_GE(from, 3 * kRate);
  EXPECT_LT(from, 4 * kRate);
  Pull(kRate / 2);
  auto ref = Reference(3 * kRate, -10.0);
  RenderExactly(*ref, from - 3 * kRate);
  EXPECT_EQ(FirstDifference(Render(*ref, kRate / 2)), kRate / 2);
}

// The clip count of what was heard, per channel: exactly the samples beyond
// full scale among the frames handed out, of the kind listened to.
TEST_F(ListenPlayerTest, CountsTheSamplesHeardBeyondFullScale) {
  const struct {
    double LevelDb;
    TListenKind Kind;
    bool Clips;
  } cases[] = {{-30.0, TListenKind::Decoded, true},
               {-10.0, TListenKind::Decoded, false},
               {-30.0, TListenKind::Recorded, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.LevelDb);
    FHeard.clear();
    Start(0, c.LevelDb, c.Kind);
    Pull(kRate, kPiece);  // whole pieces
    TListenPlayer::TClipped want{};
    for (std::size_t i = 0; i < FHeard.size(); ++i)
      if (std::fabs(FHeard[i]) > 1.0f) ++want[i % 2];
    EXPECT_EQ(FPlayer.Heard(0).Clipped, want);
    EXPECT_EQ(want[0] + want[1] > 0, c.Clips);
    // Heard a piece earlier, the count is at most what was heard then.
    const TListenPlayer::TClipped before = FPlayer.Heard(kPiece).Clipped;
    EXPECT_LE(before[0], want[0]);
    EXPECT_LE(before[1], want[1]);
    FPlayer.Stop();
  }
}

TEST_F(ListenPlayerTest, AfterTheEndItGivesSilenceAndCountsIt) {
  Start(9 * kRate - kRate / 10, -10.0, TListenKind::Decoded);
  Pull(kRate / 5);
  EXPECT_NE(FHeard[2 * (kRate / 10 - 1)], 0.0f);
  EXPECT_EQ(FHeard[2 * (kRate / 10)], 0.0f);
  EXPECT_EQ(FPlayer.SilenceFrames(), kRate / 10);
  EXPECT_EQ(FPlayer.Underruns(), 0u);
}

}  // namespace
}  // namespace q7
