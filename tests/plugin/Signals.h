#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace q7::test {

// Tone and noise in bursts whose level jumps between loud and very quiet, so
// every band's control loop attacks and recovers within a short signal.
inline std::vector<float> BurstSignal(const std::size_t frames, const double rate,
                                      const std::uint32_t seed) {
  static constexpr double Levels[] = {0.5, 0.003, 0.2, 0.0005, 0.9, 0.05};
  const auto burst = static_cast<std::size_t>(rate / 20);
  std::vector<float> v(frames);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < frames; ++i) {
    state = state * 1664525U + 1013904223U;
    const double noise = static_cast<double>(state >> 8) / (1U << 24) - 0.5;
    const double t = static_cast<double>(i) / rate;
    const double tone = std::sin(2 * std::numbers::pi * (180 + 40 * (seed % 7)) * t);
    const double amp = Levels[(i / burst + seed) % std::size(Levels)];
    v[i] = static_cast<float>(amp * (0.6 * tone + 0.4 * noise));
  }
  return v;
}

}  // namespace q7::test
