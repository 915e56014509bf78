#pragma once

#include <array>
#include <cstdint>

#include "Extended.h"

// Current of a band's non-linear control element versus the voltage across
// it: linear interpolation up to 0.7 V above the threshold, a staircase of
// held table values beyond.

namespace q7 {

using TCurveTable = std::array<double, 18>;

inline constexpr double CurveOffset = 0.138;

// Breakpoint voltages above the threshold, shared by all curves.
inline constexpr std::array<double, 18> CurveBreakpoints = {
    0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.5, 2.0, 3.0, 4.0};

inline constexpr TCurveTable CurveAB = {
    0, 2.64e-8, 1.92e-7, 8.854e-7, 2.4577e-6, 4.5357e-6, 7.3087e-6, 1.0985e-5, 1.9299e-5,
    3.63e-5, 7.3684e-5, 1.4018e-4, 2.33e-4, 3.529e-4, 6.4e-4, 1.459e-3, 3.257e-3, 5.12e-3};
inline constexpr TCurveTable CurveC = {
    0, 2.64e-8, 1.92e-7, 8.854e-7, 2.4577e-6, 4.5357e-6, 7.3087e-6, 1.0985e-5, 1.9299e-5,
    3.63e-5, 6.315e-5, 1.034e-4, 1.21e-4, 1.929e-4, 3.37e-4, 6.67e-4, 1.5e-3, 2.333e-3};
inline constexpr TCurveTable CurveD = {
    0, 2.64e-8, 1.92e-7, 8.854e-7, 2.4577e-6, 4.5357e-6, 7e-6, 1.005e-5, 1.565e-5,
    2.495e-5, 3.824e-5, 5.46e-5, 7.38e-5, 8.11e-5, 1.404e-4, 2.29e-4, 5.14e-4, 8e-4};

// Table of a curve type (0 and 1 share one), or nullptr for any other type.
constexpr const TCurveTable* CurveForType(const std::int32_t curveType) {
  switch (curveType) {
    case 0:
    case 1:
      return &CurveAB;
    case 2:
      return &CurveC;
    case 3:
      return &CurveD;
    default:
      return nullptr;
  }
}

// The evaluation of one table; the band control unit calls this directly in
// its per-sample loop.
inline double EvaluateCurve(const TCurveTable& t, const double voltage) {
  const double x = static_cast<double>(TExtended(voltage) - CurveOffset);
  if (!(x > 0.0)) return 0.0;
  const auto& bp = CurveBreakpoints;
  if (x > bp[7]) {
    // Staircase: the interval (bp[i], bp[i+1]] holds T[i]; above 4 V, T[17].
    int i = 7;
    for (int k = 8; k < 18; ++k) i += (x > bp[k]) ? 1 : 0;
    return t[i];
  }
  int i = 0;
  for (int k = 1; k < 7; ++k) i += (x > bp[k]) ? 1 : 0;
  // The lowest segment (breakpoint 0, T[0] = 0) comes out as 10 x T[1].
  return static_cast<double>(TExtended(t[i]) +
                             TExtended(10.0) * (TExtended(x) - bp[i]) * (TExtended(t[i + 1]) - t[i]));
}

double LoadCurrent(std::int32_t CurveType, double Voltage);

}  // namespace q7
