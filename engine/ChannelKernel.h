#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "Extended.h"
#include "ProductRules.h"
#include "bandcontrol.h"
#include "leadlagfilt.h"

// The per-channel kernel of the four-band decoder: one channel's block through
// its eight band filters and four control loops. The implementations give
// the same doubles: a portable one in extended precision, and vector ones
// that form each extended-precision expression as a double-double and
// recompute a lane in extended precision only where the rounding to double
// cannot be decided from it (AVX2 and FMA with one channel in four lanes,
// two channels' loops in two registers side by side; AVX-512 with two
// channels in eight). The implementation is chosen once,
// when the decoder is built, from the processor's features.

namespace q7 {

inline constexpr std::uint32_t kMaxKernelFrames = kMaxBlockFrames;

// Factor on each band's control input, bands A to D.
inline constexpr std::array<double, 4> kBandScaleFactors = {1.065, 1.105, 0.962, 1.163};

// The debug output: a control voltage scaled onto full scale.
inline double DebugReadout(const double controlVoltage) {
  return static_cast<double>(TExtended(controlVoltage) / 6.05);
}

enum class TKernel { Portable, Avx2, Avx512 };

// How many rounded results the kernel decided and how many of them it had to
// recompute in extended precision.
struct TKernelCounts {
  std::uint64_t Lanes = 0;
  std::uint64_t Fallbacks = 0;

  TKernelCounts& operator+=(const TKernelCounts& o) {
    Lanes += o.Lanes;
    Fallbacks += o.Fallbacks;
    return *this;
  }
};

// Working memory of one channel, sized for the largest block. Four values per
// sample are stored side by side, band A first.
struct alignas(32) TChannelBuffers {
  std::array<double, kMaxKernelFrames> Sum;
  std::array<double, 4 * kMaxKernelFrames> Control;
  std::array<double, 4 * kMaxKernelFrames> Band;
};

// One channel's block: its band filters (first and second section of bands A
// to D), its control units (A to D), and where the samples come from and go.
struct TChannelBlock {
  std::span<TFilterSection, 8> Sections;
  std::span<TBandControl, 4> Controls;
  double Level;
  const double* In;
  double* Out;
  double* DebugOut;         // nullptr, or the control voltage of DebugBand / 6.05
  std::size_t DebugBand;
  std::uint32_t Count;      // 1 .. kMaxKernelFrames
};

using TKernelFunction = void (*)(const TChannelBlock&, TChannelBuffers&, TKernelCounts&);

void ProcessChannelPortable(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts);
void ProcessChannelAvx2(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts);

// Two channels' blocks of the same Count and Level, decoded side by side; or
// one channel's, with Blocks[1] and Buffers[1] null, for the kernels whose
// phases take one channel (the AVX2 ones).
struct TChannelPair {
  std::array<const TChannelBlock*, 2> Blocks;
  std::array<TChannelBuffers*, 2> Buffers;
};

// Frames [From, To) of a block.
struct TFrames {
  std::uint32_t From;
  std::uint32_t To;
};

// A pair's block in three phases, each over frames of it: the front (level
// normalisation and the filters, none of which depends on the gain), the
// loops (detector, element, capacitor, gain law) and the output (expansion,
// band sum, output level). The loops of frames need their front done, the
// output their loops; the front of later frames may run beside the loops of
// earlier ones on another thread, and so may their output, so each phase
// takes the counts of the thread it runs on. The three in turn over the
// whole block decode it.
void PairFrontAvx512(const TChannelPair& pair, TFrames frames, TKernelCounts& counts);
void PairLoopsAvx512(const TChannelPair& pair, TFrames frames, TKernelCounts& counts);
void PairOutputAvx512(const TChannelPair& pair, TFrames frames, TKernelCounts& counts);
// The same phases with AVX2, for one channel or two: two channels' filters
// and loops go sample by sample side by side, each channel in four lanes.
void PairFrontAvx2(const TChannelPair& pair, TFrames frames, TKernelCounts& counts);
void PairLoopsAvx2(const TChannelPair& pair, TFrames frames, TKernelCounts& counts);
void PairOutputAvx2(const TChannelPair& pair, TFrames frames, TKernelCounts& counts);

using TPhaseFunction = void (*)(const TChannelPair&, TFrames, TKernelCounts&);

struct TKernelPhases {
  TPhaseFunction Front = nullptr;
  TPhaseFunction Loops = nullptr;
  TPhaseFunction Output = nullptr;
  // The front costs at least what the loops cost, so whoever runs the loops
  // has the time to write each part's output as well.
  bool FrontHeavy = false;
};

// A kernel's phases for one or two channels; Front is null where it has
// none (the portable kernel; AVX-512 takes AVX2's for one channel).
TKernelPhases KernelPhases(TKernel kernel, std::size_t channels);


// Whether this processor can run the kernel; the portable one always can.
bool KernelSupported(TKernel kernel);
// The fastest kernel this processor runs.
TKernel BestKernel();
// The kernel's one-channel form (the AVX-512 kernel runs single channels in
// AVX2); its phases are KernelPhases.
TKernelFunction KernelFunction(TKernel kernel);

}  // namespace q7
