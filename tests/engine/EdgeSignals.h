#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

// The edge signals the decoder's doubles are held to: silence with denormal
// tails, bursts after silence, clipped full scale (the loops at their upper
// limit) and sweeps from -100 dB (at their lower limit), non-finite samples;
// at every rate, at levels from -30 to 0 dB, with the debug outputs.

namespace q7::edge {

struct TSignal {
  std::vector<double> left, right;
};

// Pink-ish noise: white noise through three leaky integrators.
inline std::vector<double> Noise(const std::size_t n, const double amp, const unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  std::vector<double> v(n);
  double a = 0, b = 0, c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = white(rng);
    a = 0.997 * a + 0.03 * w;
    b = 0.96 * b + 0.1 * w;
    c = 0.6 * c + 0.3 * w;
    v[i] = amp * (a + b + c + 0.2 * w);
  }
  return v;
}

inline void Append(std::vector<double>& to, const std::vector<double>& what) {
  to.insert(to.end(), what.begin(), what.end());
}

inline std::vector<double> Zeros(const std::size_t n) { return std::vector<double>(n, 0.0); }

// Quiet start, a burst, a long silence that leaves the filters in their
// denormal tails, a full-scale burst after it, silence again.
inline std::vector<double> BurstsAfterSilence(const double rate, const unsigned seed) {
  std::vector<double> v = Zeros(static_cast<std::size_t>(0.3 * rate));
  Append(v, Noise(static_cast<std::size_t>(0.15 * rate), 0.4, seed));
  Append(v, Zeros(static_cast<std::size_t>(1.2 * rate)));
  Append(v, Noise(static_cast<std::size_t>(0.05 * rate), 2.0, seed + 1));
  Append(v, Zeros(static_cast<std::size_t>(0.3 * rate)));
  return v;
}

// Clipped full scale: the loops sit at their upper limit and the detectors at
// the clip level.
inline std::vector<double> kFullScale(const double rate, const unsigned seed) {
  std::vector<double> v = Noise(static_cast<std::size_t>(0.3 * rate), 3.0, seed);
  for (double& x : v) x = std::clamp(x, -1.0, 1.0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.05 * rate); ++i) v[i * 2] = (i / 50) % 2 ? 1.0 : -1.0;
  return v;
}

// A tone whose level sweeps from -100 dB to 0 dB, then tiny values.
inline std::vector<double> Sweep(const double rate) {
  const auto n = static_cast<std::size_t>(0.6 * rate);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    v[i] = std::pow(10.0, -5.0 + 5.0 * t / 0.6) * std::sin(2 * std::numbers::pi * 997 * t) +
           1e-6 * std::sin(2 * std::numbers::pi * 6100 * t);
  }
  Append(v, std::vector<double>(static_cast<std::size_t>(0.05 * rate), 1e-300));
  Append(v, std::vector<double>(static_cast<std::size_t>(0.05 * rate), -4.9e-324));
  return v;
}

struct TCase {
  const char* name;
  std::int32_t rate;
  std::int32_t channels;
  std::int32_t debug;
  double levelDb;
};

inline TSignal MakeSignal(const TCase& c) {
  const double rate = c.rate;
  TSignal s;
  const std::string name = c.name;
  if (name == "bursts") {
    s.left = BurstsAfterSilence(rate, 1);
    s.right = BurstsAfterSilence(rate, 7);
  } else if (name == "fullscale") {
    s.left = kFullScale(rate, 3);
    s.right = kFullScale(rate, 4);
  } else if (name == "sweep") {
    s.left = Sweep(rate);
    s.right = Noise(s.left.size(), 0.05, 9);
  } else {  // "nonfinite": a NaN and an infinity, then silence
    s.left = Noise(static_cast<std::size_t>(0.05 * rate), 0.3, 5);
    s.right = s.left;
    s.left[100] = std::numeric_limits<double>::quiet_NaN();
    s.right[200] = -std::numeric_limits<double>::infinity();
    Append(s.left, Zeros(2000));
    Append(s.right, Zeros(2000));
  }
  s.right.resize(s.left.size());
  return s;
}

inline std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (const std::int32_t rate : {44100, 48000, 96000, 192000}) {
    cases.push_back({"bursts", rate, 2, 0, -10.0});
    cases.push_back({"fullscale", rate, 2, 0, 0.0});
    cases.push_back({"sweep", rate, 2, 0, -30.0});
  }
  cases.push_back({"bursts", 44100, 1, 0, -30.0});
  cases.push_back({"sweep", 48000, 1, 0, 0.0});
  cases.push_back({"fullscale", 96000, 1, 0, -30.0});
  for (std::int32_t debug = 1; debug <= 4; ++debug) cases.push_back({"bursts", 48000, 2, debug, -18.5});
  cases.push_back({"sweep", 44100, 1, 3, -10.0});
  cases.push_back({"nonfinite", 44100, 2, 0, -10.0});
  cases.push_back({"nonfinite", 192000, 1, 2, 0.0});
  cases.push_back({"bursts", 96000, 2, 0, -20.5});
  cases.push_back({"sweep", 192000, 1, 1, -20.5});
  return cases;
}

}  // namespace q7::edge
