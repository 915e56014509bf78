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
#include "EdgeSignals.h"
#include "ReferenceDecoder.h"

// The decoder's kernel against the plain extended-precision decoder, bit for
// bit: outputs, debug output, every filter state, control voltage and gain
// factor, after every block.

namespace q7 {
namespace {

using edge::TCase;
using edge::TSignal;
using edge::MakeSignal;
using edge::Cases;

bool SameBits(const double* a, const double* b, const std::size_t n) {
  return std::memcmp(a, b, n * sizeof(double)) == 0;
}

struct TEngine {
  TKernel kernel;
  bool threaded;
  TWorkSplit split = TWorkSplit::Default;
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
  calc.SetWorkSplit(engine.split);
  calc.SetLevel(c.levelDb);
  ASSERT_TRUE(calc.Setup(c.rate, c.channels, c.debug));
  reference::TReferenceDecoder ref(calc);

  // Block lengths vary, the largest block included, so block edges fall
  // everywhere; around 128, the first part a block is split into.
  const std::uint32_t blocks[] = {TQ7Calc::MaxBlockFrames, 1, 777, 2, 2205, 127, 64, 128, 4800, 129, 3, 1001, 257};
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

std::string CaseName(const testing::TestParamInfo<std::tuple<TEngine, TCase>>& info) {
  const auto& [engine, c] = info.param;
  const char* const kernel = engine.kernel == TKernel::Avx512 ? "avx512_"
                             : engine.kernel == TKernel::Avx2 ? "avx2_"
                                                              : "portable_";
  const char* const split = engine.split == TWorkSplit::ByPhase     ? "phases_"
                            : engine.split == TWorkSplit::ByChannel ? "channels_"
                                                                    : "";
  return std::string(kernel) + (engine.threaded ? "worker_" : "") + split + c.name + "_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + "ch_debug" +
         std::to_string(c.debug) + "_level" + std::to_string(static_cast<int>(-c.levelDb * 10));
}

INSTANTIATE_TEST_SUITE_P(Signals, KernelExactness,
                         testing::Combine(testing::Values(TEngine{TKernel::Portable, false},
                                                          TEngine{TKernel::Avx2, false},
                                                          TEngine{TKernel::Avx512, false},
                                                          TEngine{TKernel::Portable, true},
                                                          TEngine{TKernel::Avx2, true},
                                                          TEngine{TKernel::Avx512, true},
                                                          // Each vector kernel's other split.
                                                          TEngine{TKernel::Avx2, false, TWorkSplit::ByPhase},
                                                          TEngine{TKernel::Avx2, true, TWorkSplit::ByPhase},
                                                          TEngine{TKernel::Avx2, true, TWorkSplit::ByChannel},
                                                          TEngine{TKernel::Avx512, true, TWorkSplit::ByChannel}),
                                          testing::ValuesIn(Cases())),
                         CaseName);

}  // namespace
}  // namespace q7
