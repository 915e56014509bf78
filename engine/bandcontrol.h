#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "LoadCurrent2.h"
#include "Pow10.h"
#include "leadlagfilt.h"

// One band's control loop: five filter sections, detector with gain feedback
// and clipper, full-wave rectifier, control element, capacitor and the
// exponential gain law. One call of Step is one sample.

namespace q7 {

inline constexpr double InputScale = 0.523;
inline constexpr double ClipLevel = 2.092;
inline constexpr double DischargeCurrent = 7.04545e-7;
inline constexpr double VoltsPerDecade = 3.64;
inline constexpr double MinControlVoltage = -5.824;
inline constexpr double MaxControlVoltage = 1.82;
inline constexpr std::array<double, 4> BandCapacitance = {4.7e-7, 6.8e-8, 1e-8, 3.3e-9};

struct TBandControl {
  double Capacitance;
  double ChargeStep;
  double ControlVoltage;
  double MaxVoltage;
  double MinVoltage;
  double DischargeStep;
  double Detector;
  double Rectified;
  double SampleRate;
  double GainFactor;
  TFilterSection FirstOrder1;
  TFilterSection SecondOrder1;
  TFilterSection FirstOrder3;
  TFilterSection FirstOrder2;
  TFilterSection SecondOrder2;

  void Init();
  bool Setup(std::int32_t Band, std::uint32_t Rate);
  double GetControlVoltage() const { return ControlVoltage; }
  void ResetVoltage() { ControlVoltage = MinVoltage; }

  double Step(const std::int32_t CurveType, const double Input) {
    const TCurveTable* curve = CurveForType(CurveType);
    return StepWith(curve, Input);
  }

  // Step with the curve already chosen; nullptr means no charging current.
  double StepWith(const TCurveTable* curve, const double Input) {
    const double rectified = Detect(FilterControlPath(Input));
    Charge(curve ? EvaluateCurve(*curve, rectified) : 0.0);
    return UpdateGain();
  }

  // The stages of one step, in order. The decoder runs each stage for all
  // four bands before the next, so the bands' chains overlap.

  double FilterControlPath(const double Input) {
    double x = ExtendedProduct(Input, InputScale);
    x = FirstOrder1.StepFirstOrder(x);
    x = SecondOrder1.StepSecondOrder(x);
    x = FirstOrder2.StepFirstOrder(x);
    x = SecondOrder2.StepSecondOrder(x);
    return FirstOrder3.StepFirstOrder(x);
  }

  // Detector with the previous sample's gain fed back, clipper, rectifier.
  double Detect(const double x) {
    Detector = ExtendedSquareScaled(x, GainFactor);
    // Written so that a NaN ends up at the positive clip level.
    if (!(Detector <= ClipLevel)) Detector = ClipLevel;
    if (Detector < -ClipLevel) Detector = -ClipLevel;
    Rectified = std::fabs(Detector);
    return Rectified;
  }

  // The capacitor: charged by the element's current, discharged at a
  // constant rate, held between the limits.
  void Charge(const double current) {
    // No current is the common case; it adds exactly nothing, so the two
    // divisions can be left out.
    if (current == 0.0) {
      ChargeStep = 0.0;
    } else {
      ChargeStep = ExtendedChargeStep(current, SampleRate, Capacitance);
      ControlVoltage = ExtendedSum(ControlVoltage, ChargeStep);
    }
    ControlVoltage = ExtendedDifference(ControlVoltage, DischargeStep);
    if (ControlVoltage < MinVoltage) ControlVoltage = MinVoltage;
    if (ControlVoltage > MaxVoltage) ControlVoltage = MaxVoltage;
  }

  double UpdateGain() {
    GainFactor = GainLaw(ControlVoltage);
    return GainFactor;
  }

  // 10^(-V / VoltsPerDecade), the quotient kept in extended precision.
  static double GainLaw(const double voltage) {
    return Pow10(-TExtended(voltage) / VoltsPerDecade);
  }
};

}  // namespace q7
