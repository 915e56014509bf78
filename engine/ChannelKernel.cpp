#include "ChannelKernel.h"

#include <algorithm>
#include <limits>

namespace q7 {

bool KernelSupported(const TKernel kernel) {
#if !defined(__x86_64__) && !defined(__i386__)
  return kernel == TKernel::Portable;
#else
  switch (kernel) {
    case TKernel::Portable: return true;
    case TKernel::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case TKernel::Avx512:
      return KernelSupported(TKernel::Avx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  }
  return false;
#endif
}

TKernel BestKernel() {
  for (const TKernel k : {TKernel::Avx512, TKernel::Avx2})
    if (KernelSupported(k)) return k;
  return TKernel::Portable;
}

TKernelFunction KernelFunction(const TKernel kernel) {
  return kernel == TKernel::Portable ? &ProcessChannelPortable : &ProcessChannelAvx2;
}

TKernelPhases KernelPhases(const TKernel kernel, const std::size_t channels) {
  if (!KernelSupported(kernel)) return {};
  switch (kernel) {
    case TKernel::Portable: return {};
    case TKernel::Avx2: return {&PairFrontAvx2, &PairLoopsAvx2, &PairOutputAvx2, true};
    case TKernel::Avx512:
      if (channels == 1) return KernelPhases(TKernel::Avx2, 1);
      return {&PairFrontAvx512, &PairLoopsAvx512, &PairOutputAvx512, false};
  }
  return {};
}

// A channel's block in three passes. The control paths' filters do not
// depend on the gain feedback, so they run first over the whole block; the
// feedback loop (detector, element, capacitor, gain law) then runs alone,
// four bands side by side; last the band filters, the division by the gain
// and the band sum. Every value is formed by the same operations in the same
// order as the sample-by-sample description, so the results are identical;
// only the independent chains overlap in the pipeline.
void ProcessChannelPortable(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts&) {
  const std::uint32_t count = block.Count;
  const double* const in = block.In;
  double* const out = block.Out;
  // Local copies: the compiler need not assume the output aliases the state.
  std::array<TFilterSection, 8> sections;
  std::array<TBandControl, 4> controls;
  std::copy(block.Sections.begin(), block.Sections.end(), sections.begin());
  std::copy(block.Controls.begin(), block.Controls.end(), controls.begin());
  const TExtended level = block.Level;
  constexpr std::array<const TCurveTable*, 4> curves = {&CurveAB, &CurveAB, &CurveC, &CurveD};

  // Level normalisation and the control paths' filters; Control holds the
  // filtered control signal until the loop replaces it by the gain factor.
  for (std::uint32_t i = 0; i < count; ++i) {
    const double sum = static_cast<double>(in[i] / level);
    buf.Sum[i] = sum;
    for (std::size_t b = 0; b < 4; ++b)
      buf.Control[4 * i + b] = controls[b].FilterControlPath(
          static_cast<double>(TExtended(sum) * kBandScaleFactors[b]));
  }

  // The feedback loops. A band at rest (or held at its maximum) keeps its
  // voltage from sample to sample, and the same voltage gives the same gain
  // factor, so the power of ten is only evaluated when the voltage moved.
  std::array<double, 4> gainVoltage;
  gainVoltage.fill(std::numeric_limits<double>::quiet_NaN());
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<double, 4> rectified;
    for (std::size_t b = 0; b < 4; ++b) rectified[b] = controls[b].Detect(buf.Control[4 * i + b]);
    for (std::size_t b = 0; b < 4; ++b) controls[b].Charge(EvaluateCurve(*curves[b], rectified[b]));
    for (std::size_t b = 0; b < 4; ++b) {
      if (controls[b].ControlVoltage != gainVoltage[b]) {
        controls[b].UpdateGain();
        gainVoltage[b] = controls[b].ControlVoltage;
      }
      buf.Control[4 * i + b] = controls[b].GainFactor;
    }
    if (block.DebugOut) block.DebugOut[i] = DebugReadout(controls[block.DebugBand].ControlVoltage);
  }

  // Band split, expansion and sum.
  for (std::uint32_t i = 0; i < count; ++i) {
    const double sum = buf.Sum[i];
    std::array<double, 4> band;
    for (std::size_t b = 0; b < 4; ++b) {
      band[b] = sections[2 * b + 1].StepFirstOrder(sections[2 * b].StepFirstOrder(sum));
      band[b] = static_cast<double>(TExtended(band[b]) / buf.Control[4 * i + b]);
    }
    const double total = static_cast<double>(TExtended(band[0]) + band[1] +
                                              band[2] + band[3]);
    out[i] = static_cast<double>(TExtended(total) * level);
  }

  std::copy(sections.begin(), sections.end(), block.Sections.begin());
  std::copy(controls.begin(), controls.end(), block.Controls.begin());
}

}  // namespace q7
