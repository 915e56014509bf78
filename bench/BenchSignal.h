#pragma once

#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

// The engine benchmarks' input and clock, shared by the benchmark table and
// the limit report.

namespace q7::bench {

// Noise-like stereo signal: white noise through a gentle low-pass, with a
// slow level envelope so the control loops keep moving.
struct TSignal {
  std::vector<double> left, right;
};

inline TSignal MakeSignal(const std::uint32_t rate, const double seconds) {
  const auto n = static_cast<std::size_t>(rate * seconds);
  TSignal s{std::vector<double>(n), std::vector<double>(n)};
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 0.2);
  double l = 0, r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double env = 0.55 + 0.45 * std::sin(2 * 3.14159265358979 * 0.5 * i / rate);
    l = 0.7 * l + 0.3 * noise(rng);
    r = 0.7 * r + 0.3 * noise(rng);
    s.left[i] = env * l;
    s.right[i] = env * r;
  }
  return s;
}

inline double CpuSeconds(const clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace q7::bench
