/*
 * Builds the output a plugin render is checked against by running TQ7Calc directly: EngineRender
 * feeds the input in blocks of at most kMaxBlockFrames, sets level -10 dB before the first block
 * and the host's rounded level from changeAt on, then reads the gain meters. Input makes the
 * per-channel test signal both sides are fed.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "BandGainMeter.h"
#include "Q7calc.h"
#include "Signals.h"

// What a plugin host's render must equal: the engine run directly on the same
// samples, as q7dec runs it.

namespace q7::test {

using TChannels = std::vector<std::vector<float>>;

// One render: the output channels, the gain meter readings of four controls per channel (eight
// slots cover two channels) and a latency that stays -1 until a render sets it.
struct TRender {
  TChannels Out;
  std::array<float, 8> Gains{};
  float Latency = -1;
};

// The engine directly, as q7dec drives it: the level set before the first
// block and again at the frame where the plugin's host changed it.
inline TRender EngineRender(const TChannels& in, const double rate, const std::size_t changeAt,
                            const float changeDb) {
  const int channels = static_cast<int>(in.size());
  const std::size_t frames = in[0].size();
  TQ7Calc calc;
  EXPECT_TRUE(calc.Setup(static_cast<std::int32_t>(rate), channels, 0));
  calc.SetLevel(-10.0);
  TRender r;
  r.Out.assign(channels, std::vector<float>(frames));
  // Block buffers are sized once to the largest block and reused, so each call below views only
  // their first n values.
  std::vector<double> inL(TQ7Calc::kMaxBlockFrames), inR(TQ7Calc::kMaxBlockFrames);
  std::vector<double> outL(TQ7Calc::kMaxBlockFrames), outR(TQ7Calc::kMaxBlockFrames);
  auto run = [&](std::size_t from, std::size_t to) {
    for (std::size_t pos = from; pos < to; pos += TQ7Calc::kMaxBlockFrames) {
      // The last block of a stretch is shorter: with 1000 frames to go and a larger block limit, n
      // is 1000.
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(TQ7Calc::kMaxBlockFrames, to - pos));
      std::copy_n(in[0].begin() + pos, n, inL.begin());
      // Only the first two channels are copied; the second is fed only when there are exactly two.
      if (channels == 2) std::copy_n(in[1].begin() + pos, n, inR.begin());
      ASSERT_EQ(calc.Process(std::span(inL).first(n),
                             channels == 2 ? std::span<const double>(inR).first(n) : std::span<const double>(),
                             std::span(outL).first(n),
                             channels == 2 ? std::span(outR).first(n) : std::span<double>(), n),
                static_cast<std::int32_t>(n));
      std::transform(outL.begin(), outL.begin() + n, r.Out[0].begin() + pos,
                     [](double x) { return static_cast<float>(x); });
      if (channels == 2)
        std::transform(outR.begin(), outR.begin() + n, r.Out[1].begin() + pos,
                       [](double x) { return static_cast<float>(x); });
    }
  };
  // A changeAt beyond the input clamps to its length, so the whole input runs at -10 dB and the
  // second run does nothing.
  run(0, std::min(changeAt, frames));
  // The host's level is rounded to a tenth of a dB first: -17.34 becomes lround(-173.4) = -173,
  // then -17.3.
  calc.SetLevel(static_cast<double>(std::lround(changeDb * 10.0F)) / 10.0);
  run(std::min(changeAt, frames), frames);
  // Four controls per channel are metered after the last block, so the readings are the final
  // gains.
  for (int k = 0; k < 4 * channels; ++k)
    r.Gains[k] = static_cast<float>(MeterDb(calc.Controls[k].GetControlVoltage()));
  r.Latency = 0;
  return r;
}

inline TChannels Input(const int channels, const std::size_t frames, const double rate) {
  TChannels in;
  // Each channel gets a burst signal with its own third argument, 11, 16, 21 and so on.
  for (int c = 0; c < channels; ++c) in.push_back(BurstSignal(frames, rate, 11 + 5 * c));
  return in;
}

}  // namespace q7::test
