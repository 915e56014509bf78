#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ChannelKernel.h"
#include "Q7calc.h"
#include "ReferenceDecoder.h"

// The decoder's kernel against the plain extended-precision decoder, bit for
// bit: outputs, debug output, every filter state, control voltage and gain
// factor, after every block.

namespace q7 {
namespace {

struct TSignal {
  std::vector<double> left, right;
};

// Pink-ish noise: white noise through three leaky integrators.
std::vector<double> Noise(const std::size_t n, const double amp, const unsigned seed) {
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

void Append(std::vector<double>& to, const std::vector<double>& what) {
  to.insert(to.end(), what.begin(), what.end());
}

std::vector<double> Zeros(const std::size_t n) { return std::vector<double>(n, 0.0); }

// Quiet start, a burst, a long silence that leaves the filters in their
// denormal tails, a full-scale burst after it, silence again.
std::vector<double> BurstsAfterSilence(const double rate, const unsigned seed) {
  std::vector<double> v = Zeros(static_cast<std::size_t>(0.3 * rate));
  Append(v, Noise(static_cast<std::size_t>(0.15 * rate), 0.4, seed));
  Append(v, Zeros(static_cast<std::size_t>(1.2 * rate)));
  Append(v, Noise(static_cast<std::size_t>(0.05 * rate), 2.0, seed + 1));
  Append(v, Zeros(static_cast<std::size_t>(0.3 * rate)));
  return v;
}

// Clipped full scale: the loops sit at their upper limit and the detectors at
// the clip level.
std::vector<double> FullScale(const double rate, const unsigned seed) {
  std::vector<double> v = Noise(static_cast<std::size_t>(0.3 * rate), 3.0, seed);
  for (double& x : v) x = std::clamp(x, -1.0, 1.0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.05 * rate); ++i) v[i * 2] = (i / 50) % 2 ? 1.0 : -1.0;
  return v;
}

// A tone whose level sweeps from -100 dB to 0 dB, then tiny values.
std::vector<double> Sweep(const double rate) {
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

TSignal MakeSignal(const TCase& c) {
  const double rate = c.rate;
  TSignal s;
  const std::string name = c.name;
  if (name == "bursts") {
    s.left = BurstsAfterSilence(rate, 1);
    s.right = BurstsAfterSilence(rate, 7);
  } else if (name == "fullscale") {
    s.left = FullScale(rate, 3);
    s.right = FullScale(rate, 4);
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

bool SameBits(const double* a, const double* b, const std::size_t n) {
  return std::memcmp(a, b, n * sizeof(double)) == 0;
}

struct TEngine {
  TKernel kernel;
  bool threaded;
};

class KernelExactness : public testing::TestWithParam<std::tuple<TEngine, TCase>> {};

TEST_P(KernelExactness, MatchesExtendedReferenceBitForBit) {
  const auto& [engine, c] = GetParam();
  if (!KernelSupported(engine.kernel)) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  const TSignal sig = MakeSignal(c);
  TQ7Calc calc;
  ASSERT_TRUE(calc.SelectKernel(engine.kernel));
  ASSERT_EQ(calc.Kernel(), engine.kernel);
  ASSERT_TRUE(calc.SetThreaded(engine.threaded));
  calc.SetLevel(c.levelDb);
  ASSERT_TRUE(calc.Setup(c.rate, c.channels, c.debug));
  reference::TReferenceDecoder ref(calc);

  // Block lengths vary, the largest block included, so block edges fall
  // everywhere.
  const std::uint32_t blocks[] = {TQ7Calc::MaxBlockFrames, 1, 777, 2205, 64, 4800};
  std::vector<double> outL(TQ7Calc::MaxBlockFrames), outR(outL.size()), refL(outL.size()),
      refR(outL.size());
  std::size_t pos = 0;
  for (std::size_t k = 0; pos < sig.left.size(); ++k) {
    const std::uint32_t n = static_cast<std::uint32_t>(
        std::min<std::size_t>(blocks[k % std::size(blocks)], sig.left.size() - pos));
    const std::span<const double> inL(sig.left.data() + pos, n), inR(sig.right.data() + pos, n);
    ASSERT_EQ(calc.Process(inL, inR, {outL.data(), n}, {outR.data(), n}, n), static_cast<std::int32_t>(n));
    ref.Process(inL, inR, {refL.data(), n}, {refR.data(), n});
    SCOPED_TRACE(testing::Message() << "block at frame " << pos);
    ASSERT_TRUE(SameBits(outL.data(), refL.data(), n));
    if (c.channels == 2 || c.debug != 0) {
      ASSERT_TRUE(SameBits(outR.data(), refR.data(), n));
    }
    for (std::size_t s = 0; s < 16; ++s)
      ASSERT_EQ(std::memcmp(&calc.Sections[s], &ref.Sections[s], sizeof(TFilterSection)), 0) << "section " << s;
    for (std::size_t u = 0; u < 8; ++u)
      ASSERT_EQ(std::memcmp(&calc.Controls[u], &ref.Controls[u], sizeof(TBandControl)), 0) << "control " << u;
    pos += n;
  }
}

std::vector<TCase> Cases() {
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
  return cases;
}

std::string CaseName(const testing::TestParamInfo<std::tuple<TEngine, TCase>>& info) {
  const auto& [engine, c] = info.param;
  const char* const kernel = engine.kernel == TKernel::Avx512 ? "avx512_"
                             : engine.kernel == TKernel::Avx2 ? "avx2_"
                                                              : "portable_";
  return std::string(kernel) +
         (engine.threaded ? "worker_" : "") + c.name + "_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + "ch_debug" +
         std::to_string(c.debug) + "_level" + std::to_string(static_cast<int>(-c.levelDb * 10));
}

INSTANTIATE_TEST_SUITE_P(Signals, KernelExactness,
                         testing::Combine(testing::Values(TEngine{TKernel::Portable, false},
                                                          TEngine{TKernel::Avx2, false},
                                                          TEngine{TKernel::Avx512, false},
                                                          TEngine{TKernel::Portable, true},
                                                          TEngine{TKernel::Avx2, true},
                                                          TEngine{TKernel::Avx512, true}),
                                          testing::ValuesIn(Cases())),
                         CaseName);

}  // namespace
}  // namespace q7
