#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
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

struct TEngine {
  TKernel kernel;
  bool threaded;
  TWorkSplit split = TWorkSplit::Default;
};

// Every kernel, with and without the worker, and each vector kernel's other
// split: each is held against the one reference run of a signal, block by
// block, so the slow reference decodes each signal once.
constexpr TEngine Engines[] = {
    {TKernel::Portable, false},
    {TKernel::Avx2, false},
    {TKernel::Avx512, false},
    {TKernel::Portable, true},
    {TKernel::Avx2, true},
    {TKernel::Avx512, true},
    {TKernel::Avx2, false, TWorkSplit::ByPhase},
    {TKernel::Avx2, true, TWorkSplit::ByPhase},
    {TKernel::Avx2, true, TWorkSplit::ByChannel},
    {TKernel::Avx512, true, TWorkSplit::ByChannel},
};

std::string EngineName(const TEngine& engine) {
  const char* const kernel = engine.kernel == TKernel::Avx512 ? "avx512"
                             : engine.kernel == TKernel::Avx2 ? "avx2"
                                                              : "portable";
  const char* const split = engine.split == TWorkSplit::ByPhase     ? " by phase"
                            : engine.split == TWorkSplit::ByChannel ? " by channel"
                                                                    : "";
  return std::string(kernel) + (engine.threaded ? " with worker" : "") + split;
}

class KernelExactness : public testing::TestWithParam<TCase> {};

TEST_P(KernelExactness, MatchesExtendedReferenceBitForBit) {
  const TCase& c = GetParam();
  const TSignal sig = MakeSignal(c);
  std::vector<TEngine> engines;
  std::vector<std::unique_ptr<TQ7Calc>> calcs;
  for (const TEngine& engine : Engines) {
    if (!KernelSupported(engine.kernel)) continue;  // the processor lacks its instructions
    auto& calc = *calcs.emplace_back(std::make_unique<TQ7Calc>());
    engines.push_back(engine);
    ASSERT_TRUE(calc.SelectKernel(engine.kernel));
    ASSERT_EQ(calc.Kernel(), engine.kernel);
    ASSERT_TRUE(calc.SetThreaded(engine.threaded));
    calc.SetWorkSplit(engine.split);
    calc.SetLevel(c.levelDb);
    ASSERT_TRUE(calc.Setup(c.rate, c.channels, c.debug));
  }
  reference::TReferenceDecoder ref(*calcs.front());

  // Block lengths vary, the largest block included, so block edges fall
  // everywhere; around 128, the first part a block is split into.
  const std::uint32_t blocks[] = {TQ7Calc::kMaxBlockFrames, 1, 777, 2, 2205, 127, 64, 128, 4800, 129, 3, 1001, 257};
  std::vector<double> outL(TQ7Calc::kMaxBlockFrames), outR(outL.size()), refL(outL.size()),
      refR(outL.size());
  std::size_t pos = 0;
  for (std::size_t k = 0; pos < sig.left.size(); ++k) {
    const std::uint32_t n = static_cast<std::uint32_t>(
        std::min<std::size_t>(blocks[k % std::size(blocks)], sig.left.size() - pos));
    const std::span<const double> inL(sig.left.data() + pos, n), inR(sig.right.data() + pos, n);
    ref.Process(inL, inR, {refL.data(), n}, {refR.data(), n});
    for (std::size_t e = 0; e < calcs.size(); ++e) {
      TQ7Calc& calc = *calcs[e];
      SCOPED_TRACE(testing::Message() << EngineName(engines[e]) << ", block at frame " << pos);
      ASSERT_EQ(calc.Process(inL, inR, {outL.data(), n}, {outR.data(), n}, n), static_cast<std::int32_t>(n));
      if (!test::ExpectSameBits({outL.data(), n}, {refL.data(), n})) return;
      if (c.channels == 2 || c.debug != 0) {
        if (!test::ExpectSameBits({outR.data(), n}, {refR.data(), n})) return;
      }
      for (std::size_t s = 0; s < 16; ++s)
        ASSERT_EQ(std::memcmp(&calc.Sections[s], &ref.Sections[s], sizeof(TFilterSection)), 0) << "section " << s;
      for (std::size_t u = 0; u < 8; ++u)
        ASSERT_EQ(std::memcmp(&calc.Controls[u], &ref.Controls[u], sizeof(TBandControl)), 0) << "control " << u;
    }
    pos += n;
  }
}

std::string CaseName(const testing::TestParamInfo<TCase>& info) {
  const TCase& c = info.param;
  return std::string(c.name) + "_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + "ch_debug" +
         std::to_string(c.debug) + "_level" + std::to_string(static_cast<int>(-c.levelDb * 10));
}

INSTANTIATE_TEST_SUITE_P(Signals, KernelExactness, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace q7
