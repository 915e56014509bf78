/*
 * Checks the plugin's decoder against the engine it wraps. PluginOutput runs TPluginDecoder at
 * 48000 Hz mono with a raw level-port value. EngineOutput runs TQ7Calc directly with the level
 * that port value should map to. The two outputs are compared exactly, so any difference in how
 * the port is read shows up as a mismatch. A second test lists which sample rates RateSupported
 * accepts and refuses.
 */
#include "PluginDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "Signals.h"

namespace q7 {
namespace {

// Decodes a short mono signal with the plugin's decoder at one level.
std::vector<float> PluginOutput(const std::vector<float>& in, const float levelDb) {
  TPluginDecoder decoder(48000, 1);
  std::vector<float> out(in.size());
  const std::array<const float*, 1> ins = {in.data()};
  const std::array<float*, 1> outs = {out.data()};
  decoder.Run(ins, outs, static_cast<std::uint32_t>(in.size()), levelDb);
  return out;
}

// The engine reference works in double: the float input is widened, processed in one Process call
// with the other two span arguments empty, and narrowed back to float for comparison.
std::vector<float> EngineOutput(const std::vector<float>& in, const double levelDb) {
  TQ7Calc calc;
  calc.Setup(48000, 1, 0);
  calc.SetLevel(levelDb);
  const std::vector<double> x(in.begin(), in.end());
  std::vector<double> y(in.size());
  calc.Process(x, {}, y, {}, static_cast<std::uint32_t>(in.size()));
  return std::vector<float>(y.begin(), y.end());
}

TEST(PluginDecoder, LevelIsTakenToTheNearestTenthWithinTheBarsRange) {
  struct TCase {
    float Port;
    double Applied;
  };
  const TCase cases[] = {{-10.0F, -10.0}, {-13.7F, -13.7}, {-10.04F, -10.0}, {-10.06F, -10.1},
                         {-0.04F, 0.0},   {4.0F, 0.0},     {-30.0F, -30.0},   {-45.0F, -30.0},
                         {std::numeric_limits<float>::quiet_NaN(), -10.0}};
  // 3000 frames at 48000 Hz with 2400-frame bursts, so the signal crosses one level jump.
  const std::vector<float> in = test::BurstSignal(3000, 48000, 3);
  for (const TCase& c : cases)
    EXPECT_EQ(PluginOutput(in, c.Port), EngineOutput(in, c.Applied)) << c.Port;
}

TEST(PluginDecoder, AcceptsOnlyTheFourRates) {
  for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) EXPECT_TRUE(TPluginDecoder::RateSupported(rate));
  for (const double rate : {0.0, 8000.0, 22050.0, 44100.25, 88200.0, 176400.0, 384000.0, -48000.0})
    EXPECT_FALSE(TPluginDecoder::RateSupported(rate)) << rate;
}

}  // namespace
}  // namespace q7
