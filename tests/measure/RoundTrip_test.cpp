#include "RoundTrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BandResponse.h"
#include "ProgrammeSignals.h"
#include "Q7Encoder.h"
#include "Q7calc.h"

namespace q7 {
namespace {

struct TCase {
  const char* Name;
  std::uint32_t Rate;
  double Level;
  bool Stereo;
  std::vector<double> (*Make)(std::uint32_t rate);
  // Where the element's current steps, the decoder's gain jumps within one
  // sample and no encoded value meets it exactly; full-scale edges make the
  // largest jumps, in band D, whose capacitor is the smallest.
  double Bound = -60.0;
  double BandDBound = -60.0;
};

std::vector<double> Pink(const std::uint32_t rate) { return PinkNoise(rate, 0.4, -20, 7); }
std::vector<double> Bursts(const std::uint32_t rate) { return ToneBursts(rate, 0.6, -1); }
std::vector<double> FullSquare(const std::uint32_t rate) { return Square(rate, 0.3, 0); }
std::vector<double> Chords(const std::uint32_t rate) { return PluckedChords(rate, 0.6, -6); }

class RoundTrip : public ::testing::TestWithParam<TCase> {};

// Decoding what the encoder made, at the same level, gives H(x) back.
TEST_P(RoundTrip, DecodeOfEncodeIsTheLinearResponse) {
  const TCase& c = GetParam();
  std::vector<std::vector<double>> x{c.Make(c.Rate)};
  if (c.Stereo) x.push_back(PinkNoise(c.Rate, static_cast<double>(x[0].size()) / c.Rate, -30, 11));
  TRoundTripSettings s;
  s.SampleRate = static_cast<std::int32_t>(c.Rate);
  s.EncodeDb = s.DecodeDb = c.Level;
  const TRoundTripResult r = MeasureRoundTrip(x, s);
  ASSERT_TRUE(r.Done);
  EXPECT_LT(r.Error.Total, c.Bound);
  for (std::size_t b = 0; b < 3; ++b) EXPECT_LT(r.Error.Bands[b], c.Bound) << "band " << b;
  EXPECT_LT(r.Error.Bands[3], c.BandDBound);
}

INSTANTIATE_TEST_SUITE_P(
    Programme, RoundTrip,
    ::testing::Values(TCase{"Pink44100", 44100, -10, false, &Pink, -60, -57},
                      TCase{"Bursts48000Stereo", 48000, -20, true, &Bursts},
                      TCase{"Square96000", 96000, 0, false, &FullSquare, -58, -44},
                      TCase{"Chords192000", 192000, -30, false, &Chords},
                      TCase{"Bursts44100", 44100, 0, false, &Bursts},
                      TCase{"Square48000Low", 48000, -30, false, &FullSquare}),
    [](const auto& info) { return std::string(info.param.Name); });

// The encoder's model sees what the decoder sees: after a block, the
// decoder's filters and control units hold the model's values to the bit.
TEST(Encoder, ModelAndDecoderComputeTheSameGains) {
  const std::uint32_t rate = 48000;
  const std::vector<double> x = ToneBursts(rate, 0.15, -3);
  const auto frames = static_cast<std::uint32_t>(x.size());
  TQ7Encoder encoder;
  TQ7Calc decoder;
  ASSERT_TRUE(encoder.Setup(rate, 1));
  ASSERT_TRUE(decoder.Setup(rate, 1, 0));
  encoder.SetLevel(-12.5);
  decoder.SetLevel(-12.5);
  std::vector<double> e(frames), y(frames);
  ASSERT_EQ(encoder.Process(x, {}, e, {}, frames), static_cast<std::int32_t>(frames));
  ASSERT_EQ(decoder.Process(e, {}, y, {}, frames), static_cast<std::int32_t>(frames));
  EXPECT_EQ(std::memcmp(&encoder.Model().Controls[0], &decoder.Controls[0], 4 * sizeof(TBandControl)), 0);
  EXPECT_EQ(std::memcmp(&encoder.Model().Sections[0], &decoder.Sections[0], 8 * sizeof(TFilterSection)), 0);
}

// A grid the samples must land on (here 16 bits): the encoder commits the
// stored value, so the decode stays within the grid's noise of H(x) instead
// of drifting.
TEST(Encoder, StoredSamplesOnAGridAreCorrectedByTheNextOnes) {
  const auto grid = [](const double v, const void*) {
    return std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0) / 32768.0;
  };
  std::vector<std::vector<double>> x{PinkNoise(44100, 0.5, -30, 3)};
  TRoundTripSettings s;
  s.SampleRate = 44100;
  s.EncodeDb = s.DecodeDb = -6;
  s.Grid = grid;
  TRoundTripSignals signals;
  TEncoderCounts counts;
  ASSERT_TRUE(RunRoundTrip(x, s, signals, counts));
  for (const double v : signals.Encoded[0]) ASSERT_EQ(v, grid(v, nullptr));
  const TRoundTripResult r = MeasureRoundTrip(x, s);
  EXPECT_LT(r.Error.Total, -60.0);
}

TEST(Encoder, RefusesWhatTheDecoderRefuses) {
  TQ7Encoder encoder;
  EXPECT_FALSE(encoder.Setup(22050, 1));
  EXPECT_FALSE(encoder.Setup(48000, 3));
  std::vector<double> in(10), out(10);
  EXPECT_EQ(encoder.Process(in, {}, out, {}, 10), 0);  // no set-up
  ASSERT_TRUE(encoder.Setup(48000, 1));
  EXPECT_EQ(encoder.Process(in, {}, out, {}, 0), 0);
  EXPECT_EQ(encoder.Process(in, {}, out, {}, 11), 0);
  EXPECT_EQ(encoder.Process(in, {}, out, {}, 10), 10);
}

// A wrong decoding level shows as error: the basis of finding the level
// from the programme.
TEST(Encoder, WrongDecodingLevelLeavesAnError) {
  std::vector<std::vector<double>> x{PinkNoise(48000, 0.5, -20, 5)};
  TRoundTripSettings s;
  s.SampleRate = 48000;
  s.EncodeDb = -10;
  s.DecodeDb = -8;
  const TRoundTripResult r = MeasureRoundTrip(x, s);
  ASSERT_TRUE(r.Done);
  EXPECT_GT(r.Error.Total, -40.0);
}

}  // namespace
}  // namespace q7
