#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "BandResponse.h"
#include "Q7calc.h"

// The encoder that the decoder undoes: for each sample it finds the encoded
// value for which the decoder's output equals the band filters' linear
// response H of the input (H at unity gain, see TBandResponse). It holds a
// decoder model (its band filters and control units, set up and stepped as
// the decoder's) and feeds it its own output, so the model's side chains see
// the full-band encoded signal exactly as the decoder's will and both compute
// the same gains: a feedback compressor.
//
// The decoder's gain for sample n already depends on sample n (the control
// paths pass their input straight through), so each sample is a scalar
// equation y(u) = t in the normalised encoded value u. Between the model's
// gains and u it is linear, so it is solved by iterating that linear solve
// with the gains u gives; where the element's staircase makes the gain jump
// across the solution, by bisection. Both are bounded, and a sample that
// stays unsolved is still committed through the model, so its error is
// corrected by the next samples rather than carried on.

namespace q7 {

struct TEncoderCounts {
  std::uint64_t Samples = 0;
  std::uint64_t Iterations = 0;  // decoder evaluations over all samples
  // Samples whose equation kept a residual above kUnsolvable (normalised full
  // scale, -120 dB): a jump of the gain, not the grid's or the arithmetic's
  // rounding.
  static constexpr double kUnsolvable = 0x1p-20;
  std::uint64_t Unsolved = 0;
  double WorstResidual = 0.0;  // largest such residual

  TEncoderCounts& operator+=(const TEncoderCounts& o);
};

class TQ7Encoder {
 public:
  static constexpr std::uint32_t kMaxBlockFrames = TQ7Calc::kMaxBlockFrames;
  // Linear solves with the gains of the previous estimate, then steps that
  // narrow a bracket; each costs one evaluation of the decoder's sample.
  static constexpr int kMaxFixedPointSteps = 8;
  static constexpr int kMaxBracketSteps = 80;

  // Where the output will be stored: the value it will hold (say, rounded to
  // 16 bits and clipped). The encoder commits that value to its model, so
  // rounding and clipping are corrected by the following samples.
  using TSampleGrid = double (*)(double value, const void* context);

  TQ7Encoder() = default;

  // The decoder's rates and 1 or 2 channels; clears the state.
  bool Setup(std::int32_t SampleRate, std::int32_t Channels);

  // The reference level in dB, with the decoder's own conversion.
  void SetLevel(double dB) { FModel.SetLevel(dB); }
  double Level() const { return FModel.Level(); }

  void SetSampleGrid(TSampleGrid grid, const void* context) {
    FGrid = grid;
    FGridContext = context;
  }

  // As TQ7Calc::Process: Count, or 0 when refused.
  std::int32_t Process(std::span<const double> InLeft, std::span<const double> InRight,
                       std::span<double> OutLeft, std::span<double> OutRight, std::uint32_t Count);

  // The model the encoded signal drives; its control units' voltages are the
  // gains a decoder at the same level will apply.
  const TQ7Calc& Model() const { return FModel; }
  const TEncoderCounts& Counts() const { return FCounts; }

 private:
  double EncodeSample(std::size_t channel, double x);

  TQ7Calc FModel;
  std::array<TBandResponse, 2> FTarget;
  std::int32_t FChannels = 0;
  TSampleGrid FGrid = nullptr;
  const void* FGridContext = nullptr;
  TEncoderCounts FCounts;
};

}  // namespace q7
