#include "Q7Encoder.h"

#include <algorithm>
#include <cmath>

#include "ChannelKernel.h"

namespace q7 {
namespace {

using TSections = std::array<TFilterSection, 8>;
using TControls = std::array<TBandControl, 4>;

// One sample of one channel as the decoder forms it, from its normalised
// input u: the same operations in the same order, so the values are the
// decoder's to the bit. Returns the band sum before the output level.
double DecodeSample(TSections& sections, TControls& controls, const double u,
                    std::array<double, 4>& gains) {
  std::array<double, 4> bands;
  for (std::size_t b = 0; b < 4; ++b) {
    const auto band = static_cast<std::int32_t>(b);
    gains[b] = controls[b].Step(band, static_cast<double>(TExtended(u) * kBandScaleFactors[b]));
    bands[b] = TBandResponse::StepBand(sections, b, u);
    bands[b] = static_cast<double>(TExtended(bands[b]) / gains[b]);
  }
  return TBandResponse::BandSum(bands);
}

// The u for which the band sum is t when band b is divided by gains[b]:
// band b's filters give direct[b] u + rest[b] at this sample.
double LinearSolve(const double t, const std::array<double, 4>& direct,
                   const std::array<double, 4>& rest, const std::array<double, 4>& gains) {
  TExtended known = 0.0;
  TExtended slope = 0.0;
  for (std::size_t b = 0; b < 4; ++b) {
    known = known + TExtended(rest[b]) / TExtended(gains[b]);
    slope = slope + TExtended(direct[b]) / TExtended(gains[b]);
  }
  return static_cast<double>((TExtended(t) - known) / slope);
}

}  // namespace

TEncoderCounts& TEncoderCounts::operator+=(const TEncoderCounts& o) {
  Samples += o.Samples;
  Iterations += o.Iterations;
  Unsolved += o.Unsolved;
  WorstResidual = std::max(WorstResidual, o.WorstResidual);
  return *this;
}

bool TQ7Encoder::Setup(const std::int32_t SampleRate, const std::int32_t Channels) {
  FModel = TQ7Calc();
  if (!FModel.Setup(SampleRate, Channels, 0)) return false;
  for (auto& t : FTarget)
    if (!t.Setup(static_cast<std::uint32_t>(SampleRate))) return false;
  FChannels = Channels;
  FCounts = {};
  return true;
}

std::int32_t TQ7Encoder::Process(const std::span<const double> InLeft,
                                 const std::span<const double> InRight,
                                 const std::span<double> OutLeft, const std::span<double> OutRight,
                                 const std::uint32_t Count) {
  if (FChannels == 0 || Count == 0 || Count > kMaxBlockFrames) return 0;
  if (InLeft.size() < Count || OutLeft.size() < Count) return 0;
  const bool right = FChannels == 2 && !InRight.empty() && !OutRight.empty();
  if (right && (InRight.size() < Count || OutRight.size() < Count)) return 0;
  for (std::uint32_t i = 0; i < Count; ++i) OutLeft[i] = EncodeSample(0, InLeft[i]);
  if (right)
    for (std::uint32_t i = 0; i < Count; ++i) OutRight[i] = EncodeSample(1, InRight[i]);
  return static_cast<std::int32_t>(Count);
}

double TQ7Encoder::EncodeSample(const std::size_t channel, double x) {
  if (!std::isfinite(x)) x = 0.0;
  const TExtended level = FModel.Level();
  const double t = static_cast<double>(TExtended(FTarget[channel].Step(x)) / level);

  TSections sections;
  TControls controls;
  std::copy_n(&FModel.Sections[8 * channel], 8, sections.begin());
  std::copy_n(&FModel.Controls[4 * channel], 4, controls.begin());

  // The band filters are linear: their output at this sample is the direct
  // path times u plus what their memory adds.
  std::array<double, 4> direct;
  std::array<double, 4> rest;
  {
    TSections probe = sections;
    for (std::size_t b = 0; b < 4; ++b) {
      rest[b] = TBandResponse::StepBand(probe, b, 0.0);
      direct[b] = static_cast<double>(TExtended(sections[2 * b].B0) * sections[2 * b + 1].B0);
    }
  }

  struct TTrial {
    double U;
    double Residual;
  };
  std::array<double, 4> gains;
  // What the decoder will read back for u: the stored sample over the
  // level. Every trial is of such a value, so rounding to the grid cannot
  // carry the chosen one across a jump of the gain.
  const auto stored = [&](const double u, double& encoded) {
    encoded = static_cast<double>(TExtended(std::isfinite(u) ? u : 0.0) * level);
    if (FGrid) encoded = FGrid(encoded, FGridContext);
    return static_cast<double>(TExtended(encoded) / level);
  };
  double encoded = 0.0;
  const auto evaluate = [&](const double trial) {
    const double u = stored(trial, encoded);
    TSections s = sections;
    TControls c = controls;
    ++FCounts.Iterations;
    return TTrial{u, DecodeSample(s, c, u, gains) - t};
  };
  const auto better = [](const TTrial& a, const TTrial& b) {
    return std::fabs(a.Residual) < std::fabs(b.Residual) ? a : b;
  };

  // The previous sample's gains are the first guess; each linear solve with
  // the gains of the last estimate comes closer while the gains move
  // smoothly with u.
  for (std::size_t b = 0; b < 4; ++b) gains[b] = controls[b].GainFactor;
  const double tolerance = 0x1p-40 * (std::fabs(t) + 0x1p-30);
  TTrial best = evaluate(LinearSolve(t, direct, rest, gains));
  TTrial below{0, 0}, above{0, 0};
  bool haveBelow = false, haveAbove = false;
  const auto bracket = [&](const TTrial& trial) {
    if (trial.Residual < 0) {
      below = trial;
      haveBelow = true;
    } else {
      above = trial;
      haveAbove = true;
    }
  };
  bracket(best);
  TTrial last = best;
  for (int step = 1; step < kMaxFixedPointSteps && std::fabs(last.Residual) > tolerance &&
                     !(haveBelow && haveAbove);
       ++step) {
    const double u = LinearSolve(t, direct, rest, gains);
    if (!std::isfinite(u)) break;
    const TTrial next = evaluate(u);
    if (next.U == last.U) break;
    last = next;
    bracket(last);
    best = better(best, last);
  }
  // Once the solution is bracketed: false position, with the stale end's
  // residual halved so that a bend cannot hold one end still (Illinois),
  // then halving where a jump of the gain (the element's staircase) leaves
  // no solution but the jump itself.
  if (std::fabs(best.Residual) > tolerance && haveBelow && haveAbove) {
    int stale = 0;
    for (int step = 0; step < kMaxBracketSteps; ++step) {
      double u = below.U - below.Residual * (above.U - below.U) / (above.Residual - below.Residual);
      const bool halve =
          !(u > std::min(below.U, above.U) && u < std::max(below.U, above.U)) || std::abs(stale) > 2;
      if (halve) {
        u = below.U + (above.U - below.U) / 2;
        stale = 0;
      }
      const TTrial trial = evaluate(u);
      if (trial.U == below.U || trial.U == above.U) {
        if (halve) break;  // the jump, to the last step of the grid
        stale = 3;
        continue;
      }
      best = better(best, trial);
      if (std::fabs(trial.Residual) <= tolerance) break;
      if (trial.Residual < 0) {
        below = trial;
        stale = stale < 0 ? stale - 1 : -1;
        if (stale < -1) above.Residual /= 2;
      } else {
        above = trial;
        stale = stale > 0 ? stale + 1 : 1;
        if (stale > 1) below.Residual /= 2;
      }
    }
  }
  ++FCounts.Samples;
  if (std::fabs(best.Residual) > TEncoderCounts::kUnsolvable) {
    ++FCounts.Unsolved;
    FCounts.WorstResidual = std::max(FCounts.WorstResidual, std::fabs(best.Residual));
  }

  const double u = stored(best.U, encoded);
  DecodeSample(sections, controls, u, gains);
  std::copy(sections.begin(), sections.end(), &FModel.Sections[8 * channel]);
  std::copy(controls.begin(), controls.end(), &FModel.Controls[4 * channel]);
  return encoded;
}

}  // namespace q7
