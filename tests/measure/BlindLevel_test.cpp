// The reference level estimated from encoded programme, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BlindLevel.h"
#include "ProgrammeSignals.h"
#include "RoundTrip.h"

namespace q7 {
namespace {

// Programme as the matching encoder leaves it at a level, in doubles.
std::vector<std::vector<double>> Encoded(std::vector<std::vector<double>> Programme, std::int32_t Rate,
                                         double LevelDb) {
  TRoundTripSettings s;
  s.SampleRate = Rate;
  s.EncodeDb = s.DecodeDb = LevelDb;
  TRoundTripSignals signals;
  TEncoderCounts counts;
  EXPECT_TRUE(RunRoundTrip(Programme, s, signals, counts));
  return signals.Encoded;
}

TEST(BlindLevel, FindsTheLevelToneBurstsWereEncodedAt) {
  for (const double level : {-21.0, -12.0}) {
    SCOPED_TRACE(level);
    const auto encoded = Encoded({ToneBursts(48000, 5.0, -6.0)}, 48000, level);
    const TBlindResult r = TBlindLevel(48000).Estimate(encoded);
    ASSERT_TRUE(r.Estimate) << BlindMissText(r.Miss);
    EXPECT_NEAR(r.Estimate->LevelDb, level, 1.0);
    EXPECT_GT(r.Estimate->Confidence, 0.0);
    EXPECT_LE(r.Estimate->Confidence, 1.0);
    EXPECT_EQ(r.Estimate->StartSeconds, 0.0);
    EXPECT_NEAR(r.Estimate->EndSeconds, 5.0, 0.01);
  }
}

// What cannot be decided is refused with the reason, never guessed.
TEST(BlindLevel, RefusesWhatItCannotDecide) {
  const struct {
    const char* Name;
    std::uint32_t Rate;
    std::vector<std::vector<double>> Channels;
    TBlindMissKind Kind;
    const char* Text;
  } cases[] = {
      {"silence", 48000, {std::vector<double>(5 * 48000, 0.0)}, TBlindMissKind::Silent, "silent"},
      {"one second", 48000, Encoded({ToneBursts(48000, 1.0, -6.0)}, 48000, -10.0),
       TBlindMissKind::TooShort, "too short: 1.0 s, 2 s needed"},
      // Steady noise keeps every loop between its limits: each level decodes
      // it alike but for the gain.
      {"steady noise", 44100, Encoded({PinkNoise(44100, 3.0, -20.0, 7)}, 44100, -15.0),
       TBlindMissKind::NoEvidence, "every level decodes alike"},
      {"three channels", 48000, std::vector<std::vector<double>>(3, ToneBursts(48000, 3.0, -6.0)),
       TBlindMissKind::Unsupported, "one or two channels"},
      {"22050 Hz", 22050, {ToneBursts(22050, 3.0, -6.0)}, TBlindMissKind::Unsupported, "44100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBlindResult r = TBlindLevel(c.Rate).Estimate(c.Channels);
    EXPECT_FALSE(r.Estimate);
    EXPECT_EQ(r.Miss.Kind, c.Kind);
    EXPECT_NE(BlindMissText(r.Miss).find(c.Text), std::string::npos) << BlindMissText(r.Miss);
  }
}

// A long input is decoded as its busiest minute, not its quiet lead-in.
TEST(BlindLevel, LongInputTakesItsBusiestMinute) {
  const std::uint32_t rate = 44100;
  std::vector<double> quiet(70 * rate, 0.0), busy = ToneBursts(rate, 30.0, -6.0);
  quiet.insert(quiet.end(), busy.begin(), busy.end());
  const std::vector<std::vector<double>> channels{quiet};
  const auto [first, count] = TBlindLevel(rate).Excerpt(channels);
  EXPECT_EQ(count, 60U * rate);
  EXPECT_GE(first, 39U * rate);
  EXPECT_LE(first + count, quiet.size());
}

}  // namespace
}  // namespace q7
