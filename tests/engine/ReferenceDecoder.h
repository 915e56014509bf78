#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "Pow10.h"
#include "Q7calc.h"
#include "ReferencePow10.h"

// The decoder written plainly, sample by sample, by the definition of its
// arithmetic: each expression in IEEE extended precision (long double on
// the x87 unit; elsewhere the software form, itself held against the x87
// unit by its tests) and the power of ten correctly rounded by MPFR. It owns
// copies of a decoder's filter sections and control units and steps them
// with its own arithmetic, so the production kernel can be compared with it
// bit for bit.

namespace q7::reference {

inline double FirstOrder(TFilterSection& s, const double x) {
  s.X0 = x;
  const TExtended acc = TExtended(s.B0) * x + TExtended(s.B1) * s.X1 -
                          TExtended(s.A1) * s.Y1;
  const double y = static_cast<double>(acc);
  s.X1 = s.X0;
  s.Y1 = y;
  return y;
}

inline double SecondOrder(TFilterSection& s, const double x) {
  s.X0 = x;
  const TExtended acc = TExtended(s.B0) * x + TExtended(s.B1) * s.X1 +
                          TExtended(s.B2) * s.X2 -
                          TExtended(s.A1) * s.Y1 -
                          TExtended(s.A2) * s.Y2;
  const double y = static_cast<double>(acc);
  s.X2 = s.X1;
  s.X1 = s.X0;
  s.Y2 = s.Y1;
  s.Y1 = y;
  return static_cast<double>(TExtended(s.Gain) * y);
}

inline double Current(const std::int32_t type, const double v) {
  const TCurveTable* t = CurveForType(type);
  if (!t) return 0.0;
  const TCurveTable& T = *t;
  const double x = static_cast<double>(TExtended(v) - CurveOffset);
  // Staircase from the top, then the interpolated segments.
  const double held[] = {4, 3, 2, 1.5, 1.3, 1.2, 1.1, 1.0, 0.9, 0.8, 0.7};
  for (std::size_t k = 0; k < 11; ++k)
    if (x > held[k]) return T[17 - k];
  const double lower[] = {0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0};
  for (std::size_t k = 0; k < 7; ++k) {
    const std::size_t i = 6 - k;
    if (x > lower[k])
      return static_cast<double>(T[i] + TExtended(10.0) * (TExtended(x) - lower[k]) *
                                            (TExtended(T[i + 1]) - T[i]));
  }
  return 0.0;
}

// The gain law by the definition; a voltage that did not move keeps its
// gain (the law is a function of the voltage alone), which spares the
// multiple-precision evaluation.
struct TGainMemo {
  double Voltage = std::numeric_limits<double>::quiet_NaN();
  double Gain = 0;
};

inline double Step(TBandControl& c, const std::int32_t type, const double input, TGainMemo& memo) {
  double x = static_cast<double>(TExtended(input) * InputScale);
  x = FirstOrder(c.FirstOrder1, x);
  x = SecondOrder(c.SecondOrder1, x);
  x = FirstOrder(c.FirstOrder2, x);
  x = SecondOrder(c.SecondOrder2, x);
  x = FirstOrder(c.FirstOrder3, x);
  c.Detector = static_cast<double>(TExtended(x) * c.GainFactor * c.GainFactor);
  if (!(c.Detector <= ClipLevel)) c.Detector = ClipLevel;
  if (c.Detector < -ClipLevel) c.Detector = -ClipLevel;
  c.Rectified = std::fabs(c.Detector);
  const double current = Current(type, c.Rectified);
  c.ChargeStep = static_cast<double>(TExtended(current) / c.SampleRate / c.Capacitance);
  c.ControlVoltage = static_cast<double>(TExtended(c.ControlVoltage) + c.ChargeStep);
  c.ControlVoltage = static_cast<double>(TExtended(c.ControlVoltage) - c.DischargeStep);
  if (c.ControlVoltage < c.MinVoltage) c.ControlVoltage = c.MinVoltage;
  if (c.ControlVoltage > c.MaxVoltage) c.ControlVoltage = c.MaxVoltage;
  if (!(c.ControlVoltage == memo.Voltage)) {
    memo.Voltage = c.ControlVoltage;
    memo.Gain = ReferencePow10(ArgumentOf(-TExtended(c.ControlVoltage) / VoltsPerDecade));
  }
  c.GainFactor = memo.Gain;
  return c.GainFactor;
}

class TReferenceDecoder {
 public:
  // Takes over the state and settings of a decoder after its Setup.
  explicit TReferenceDecoder(const TQ7Calc& from)
      : Sections(from.Sections),
        Controls(from.Controls),
        FLevel(from.Level()),
        FChannels(from.Channels()),
        FDebugChannel(from.DebugChannel()) {}

  void Process(std::span<const double> inLeft, std::span<const double> inRight,
               std::span<double> outLeft, std::span<double> outRight) {
    const std::size_t count = inLeft.size();
    for (std::size_t i = 0; i < count; ++i) {
      outLeft[i] = Sample(0, inLeft[i]);
      if (FDebugChannel != 0 && !outRight.empty())
        outRight[i] = static_cast<double>(
            TExtended(Controls[static_cast<std::size_t>(FDebugChannel - 1)].ControlVoltage) /
            6.05);
    }
    if (FChannels == 2 && FDebugChannel == 0 && !inRight.empty() && !outRight.empty())
      for (std::size_t i = 0; i < count; ++i) outRight[i] = Sample(1, inRight[i]);
  }

  std::array<TFilterSection, 16> Sections;
  std::array<TBandControl, 8> Controls;

 private:
  double Sample(const std::size_t c, const double in) {
    const double sum = static_cast<double>(TExtended(in) / FLevel);
    double band[4];
    for (std::size_t b = 0; b < 4; ++b) {
      band[b] = FirstOrder(Sections[8 * c + 2 * b], sum);
      band[b] = FirstOrder(Sections[8 * c + 2 * b + 1], band[b]);
      const double control = static_cast<double>(TExtended(sum) * TQ7Calc::BandScale[b]);
      const double gain = Step(Controls[4 * c + b], static_cast<std::int32_t>(b), control, FGainMemo[4 * c + b]);
      band[b] = static_cast<double>(TExtended(band[b]) / gain);
    }
    const double total =
        static_cast<double>(TExtended(band[0]) + band[1] + band[2] + band[3]);
    return static_cast<double>(TExtended(total) * FLevel);
  }

  std::array<TGainMemo, 8> FGainMemo{};
  double FLevel;
  std::int32_t FChannels;
  std::int32_t FDebugChannel;
};

}  // namespace q7::reference
