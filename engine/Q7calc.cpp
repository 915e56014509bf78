#include "Q7calc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace q7 {

// Stored to 8 decimals; the sections run as first-order sections.
#define Q7_HP(b0, a1) TSectionCoefficients{b0, 1.0, -(b0), a1, 0.0, 0.0}
#define Q7_LP(b0, a1) TSectionCoefficients{b0, 1.0, b0, a1, 0.0, 0.0}
const std::array<std::array<TSectionCoefficients, 4>, 8> BandFilterTable = {{
    {Q7_HP(0.99992877, -0.99985753), Q7_HP(0.99993455, -0.99986911),
     Q7_HP(0.99996728, -0.99993455), Q7_HP(0.99998364, -0.99996728)},
    {Q7_LP(0.01494801, -0.97010398), Q7_LP(0.01375002, -0.97249996),
     Q7_LP(0.00692227, -0.98615546), Q7_LP(0.00347311, -0.99305377)},
    {Q7_HP(0.98491373, -0.96982746), Q7_HP(0.98612265, -0.97224529),
     Q7_HP(0.99301318, -0.98602637), Q7_HP(0.99649439, -0.99298878)},
    {Q7_LP(0.08678382, -0.82643235), Q7_LP(0.08026426, -0.83947147),
     Q7_LP(0.04173406, -0.91653187), Q7_LP(0.02130186, -0.95739627)},
    {Q7_HP(0.90607290, -0.81214580), Q7_HP(0.91308506, -0.82617012),
     Q7_HP(0.95466598, -0.90933196), Q7_HP(0.97682004, -0.95364008)},
    {Q7_LP(0.19225063, -0.61549874), Q7_LP(0.17900570, -0.64198859),
     Q7_LP(0.09727078, -0.80545845), Q7_LP(0.05098170, -0.89803660)},
    {Q7_HP(0.73969126, -0.47938252), Q7_HP(0.75682722, -0.51365443),
     Q7_HP(0.86452273, -0.72904547), Q7_HP(0.92774829, -0.85549658)},
    {TSectionCoefficients{1.0, 1.0, 0.0, 0.0, 0.0, 0.0},
     TSectionCoefficients{1.0, 1.0, 0.0, 0.0, 0.0, 0.0}, Q7_LP(0.78867513, 0.57735027),
     Q7_LP(0.59945618, 0.19891237)},
}};
#undef Q7_HP
#undef Q7_LP

TQ7Calc::TQ7Calc() {
  for (auto& s : Sections) s.Init();
  for (auto& c : Controls) c.Init();
}

bool TQ7Calc::Setup(const std::int32_t SampleRate, const std::int32_t Channels,
                    const std::int32_t DebugChannel) {
  FSampleRate = SampleRate;
  if (Channels != 1 && Channels != 2) return false;
  FChannels = Channels;
  if (DebugChannel < 0 || DebugChannel > 4) return false;
  FDebugChannel = DebugChannel;

  std::size_t column = 0;
  switch (SampleRate) {
    case 44100: column = 0; break;
    case 48000: column = 1; break;
    case 96000: column = 2; break;
    case 192000: column = 3; break;
    default: return false;
  }
  for (std::size_t r = 0; r < 8; ++r) {
    Sections[r].LoadCoefficients(BandFilterTable[r][column]);
    Sections[8 + r].LoadCoefficients(BandFilterTable[r][column]);
  }
  for (std::size_t k = 0; k < Controls.size(); ++k)
    Controls[k].Setup(static_cast<std::int32_t>(k % 4), static_cast<std::uint32_t>(SampleRate));
  for (auto& b : FBuffers)
    if (!b) b = std::make_unique<TChannelBuffers>();
  return true;
}

void TQ7Calc::SetLevel(const double dB) {
  FLevel = static_cast<double>(exp10l(static_cast<long double>(dB) / 20.0L));
}

std::int32_t TQ7Calc::Process(const std::span<const double> InLeft,
                              const std::span<const double> InRight,
                              const std::span<double> OutLeft, const std::span<double> OutRight,
                              const std::uint32_t Count) {
  if (Count == 0 || Count > MaxBlockFrames || !FBuffers[0]) return 0;
  if (InLeft.size() < Count || OutLeft.size() < Count) return 0;
  if ((!InRight.empty() && InRight.size() < Count) || (!OutRight.empty() && OutRight.size() < Count))
    return 0;

  double* debugOut = (FDebugChannel != 0 && !OutRight.empty()) ? OutRight.data() : nullptr;
  ProcessChannel(0, InLeft.data(), OutLeft.data(), debugOut, Count);
  if (FChannels == 2 && FDebugChannel == 0 && !InRight.empty() && !OutRight.empty())
    ProcessChannel(1, InRight.data(), OutRight.data(), nullptr, Count);
  return static_cast<std::int32_t>(Count);
}

// A channel's block in three passes. The control paths' filters do not
// depend on the gain feedback, so they run first over the whole block; the
// feedback loop (detector, element, capacitor, gain law) then runs alone,
// four bands side by side; last the band filters, the division by the gain
// and the band sum. Every value is formed by the same operations in the same
// order as the sample-by-sample description, so the results are identical;
// only the independent chains overlap in the pipeline.
void TQ7Calc::ProcessChannel(const int c, const double* const in, double* const out,
                             double* const debugOut, const std::uint32_t count) {
  TChannelBuffers& buf = *FBuffers[static_cast<std::size_t>(c)];
  // Local copies: the compiler need not assume the output aliases the state.
  std::array<TFilterSection, 8> sections;
  std::array<TBandControl, 4> controls;
  std::copy_n(&Sections[static_cast<std::size_t>(8 * c)], 8, sections.begin());
  std::copy_n(&Controls[static_cast<std::size_t>(4 * c)], 4, controls.begin());
  const long double level = FLevel;
  constexpr std::array<const TCurveTable*, 4> curves = {&CurveAB, &CurveAB, &CurveC, &CurveD};

  // Level normalisation and the control paths' filters; ControlBuf holds the
  // filtered control signal until the loop replaces it by the gain factor.
  for (std::uint32_t i = 0; i < count; ++i) {
    const double sum = static_cast<double>(in[i] / level);
    buf.SumBuf[i] = sum;
    for (std::size_t b = 0; b < 4; ++b)
      buf.ControlBuf[b][i] = controls[b].FilterControlPath(
          static_cast<double>(static_cast<long double>(sum) * BandScale[b]));
  }

  // The feedback loops. A band at rest (or held at its maximum) keeps its
  // voltage from sample to sample, and the same voltage gives the same gain
  // factor, so the power of ten is only evaluated when the voltage moved.
  std::array<double, 4> gainVoltage;
  gainVoltage.fill(std::numeric_limits<double>::quiet_NaN());
  const std::size_t debugBand = static_cast<std::size_t>(FDebugChannel > 0 ? FDebugChannel - 1 : 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<double, 4> rectified;
    for (std::size_t b = 0; b < 4; ++b) rectified[b] = controls[b].Detect(buf.ControlBuf[b][i]);
    for (std::size_t b = 0; b < 4; ++b) controls[b].Charge(EvaluateCurve(*curves[b], rectified[b]));
    for (std::size_t b = 0; b < 4; ++b) {
      if (controls[b].ControlVoltage != gainVoltage[b]) {
        controls[b].UpdateGain();
        gainVoltage[b] = controls[b].ControlVoltage;
      }
      buf.ControlBuf[b][i] = controls[b].GainFactor;
    }
    if (debugOut)
      debugOut[i] = static_cast<double>(
          static_cast<long double>(controls[debugBand].ControlVoltage) / 6.05);
  }

  // Band split, expansion and sum.
  for (std::uint32_t i = 0; i < count; ++i) {
    const double sum = buf.SumBuf[i];
    std::array<double, 4> band;
    for (std::size_t b = 0; b < 4; ++b) {
      band[b] = sections[2 * b + 1].StepFirstOrder(sections[2 * b].StepFirstOrder(sum));
      band[b] = static_cast<double>(static_cast<long double>(band[b]) / buf.ControlBuf[b][i]);
      buf.BandBuf[b][i] = band[b];
    }
    const double total = static_cast<double>(static_cast<long double>(band[0]) + band[1] +
                                              band[2] + band[3]);
    buf.SumBuf[i] = total;
    out[i] = static_cast<double>(static_cast<long double>(total) * level);
  }

  std::copy_n(sections.begin(), 8, &Sections[static_cast<std::size_t>(8 * c)]);
  std::copy_n(controls.begin(), 4, &Controls[static_cast<std::size_t>(4 * c)]);
}

}  // namespace q7
