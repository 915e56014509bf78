#pragma once

#include "SoftExtended.h"

// The engine's arithmetic on plain doubles: each expression formed in
// extended precision and rounded once to double. The scalar steps use
// these, and the vector kernel recomputes with them whatever it cannot
// decide itself, so both give the same doubles.
//
// Extended precision is defined as IEEE extended: a 64-bit significand,
// every operation rounded to nearest, ties to even; the stored value is
// that result rounded to double. Where long double is that format (the x87
// unit) the processor forms it; elsewhere TSoftExtended does, bit for bit
// the same. Q7_SOFT_EXTENDED selects the software form on any processor.

namespace q7 {

#if __LDBL_MANT_DIG__ == 64 && (defined(__x86_64__) || defined(__i386__)) && !defined(Q7_SOFT_EXTENDED)
#define Q7_X87_EXTENDED 1
using TExtended = long double;
#else
using TExtended = TSoftExtended;
#endif

// The two difference equations on plain values, in extended precision,
// rounded once to double; shared by the sections' steps and by the vector
// kernel's exact recomputation.
inline double ExtendedFirstOrder(const double b0, const double x, const double b1, const double x1,
                                 const double a1, const double y1) {
  const TExtended acc = TExtended(b0) * x + TExtended(b1) * x1 -
                          TExtended(a1) * y1;
  return static_cast<double>(acc);
}

inline double ExtendedSecondOrder(const double b0, const double x, const double b1, const double x1,
                                  const double b2, const double x2, const double a1, const double y1,
                                  const double a2, const double y2) {
  const TExtended acc = TExtended(b0) * x + TExtended(b1) * x1 +
                          TExtended(b2) * x2 - TExtended(a1) * y1 -
                          TExtended(a2) * y2;
  return static_cast<double>(acc);
}

inline double ExtendedProduct(const double a, const double b) {
  return static_cast<double>(TExtended(a) * b);
}
inline double ExtendedQuotient(const double a, const double b) {
  return static_cast<double>(TExtended(a) / b);
}
inline double ExtendedSum(const double a, const double b) {
  return static_cast<double>(TExtended(a) + b);
}
inline double ExtendedDifference(const double a, const double b) {
  return static_cast<double>(TExtended(a) - b);
}
// ((a + b) + c) + d.
inline double ExtendedSumOfFour(const double a, const double b, const double c, const double d) {
  return static_cast<double>(TExtended(a) + b + c + d);
}
// (x * g) * g.
inline double ExtendedSquareScaled(const double x, const double g) {
  return static_cast<double>(TExtended(x) * g * g);
}
// (i / rate) / capacitance.
inline double ExtendedChargeStep(const double current, const double rate, const double capacitance) {
  return static_cast<double>(TExtended(current) / rate / capacitance);
}

}  // namespace q7
