#pragma once

#include "leadlagfilt.h"

// Bilinear-transform designs of the control path's sections, prewarped at
// the corner frequency. Every value is formed in extended precision and
// rounded to double once.

namespace q7 {

TSectionCoefficients PassThroughRow();
TSectionCoefficients FirstOrderLowPass(double fc, double fs);
TSectionCoefficients FirstOrderHighPass(double fc, double fs);

// Second-order Chebyshev type I section (ripple factor 1.218, ripple band
// edge at fc, peak gain 1) with the fixed output gain 1.56675.
TSectionCoefficients ChebyshevLowPass(double fc, double fs);
TSectionCoefficients ChebyshevHighPass(double fc, double fs);

// Low-pass prototype constants, derived from the ripple factor.
struct TChebyshevPrototype {
  long double r;  // pole frequency relative to the band edge
  long double Q;
  long double G;  // 1 / sqrt(1 + eps^2)
};
TChebyshevPrototype ChebyshevPrototype();

}  // namespace q7
