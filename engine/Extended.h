#pragma once

// The engine's arithmetic on plain doubles: each expression formed in
// extended precision (x87) and rounded once to double. The scalar steps use
// these, and the vector kernel recomputes with them whatever it cannot
// decide itself, so both give the same doubles.

namespace q7 {

// The two difference equations on plain values, in extended precision,
// rounded once to double; shared by the sections' steps and by the vector
// kernel's exact recomputation.
inline double ExtendedFirstOrder(const double b0, const double x, const double b1, const double x1,
                                 const double a1, const double y1) {
  const long double acc = static_cast<long double>(b0) * x + static_cast<long double>(b1) * x1 -
                          static_cast<long double>(a1) * y1;
  return static_cast<double>(acc);
}

inline double ExtendedSecondOrder(const double b0, const double x, const double b1, const double x1,
                                  const double b2, const double x2, const double a1, const double y1,
                                  const double a2, const double y2) {
  const long double acc = static_cast<long double>(b0) * x + static_cast<long double>(b1) * x1 +
                          static_cast<long double>(b2) * x2 - static_cast<long double>(a1) * y1 -
                          static_cast<long double>(a2) * y2;
  return static_cast<double>(acc);
}

inline double ExtendedProduct(const double a, const double b) {
  return static_cast<double>(static_cast<long double>(a) * b);
}
inline double ExtendedQuotient(const double a, const double b) {
  return static_cast<double>(static_cast<long double>(a) / b);
}
inline double ExtendedSum(const double a, const double b) {
  return static_cast<double>(static_cast<long double>(a) + b);
}
inline double ExtendedDifference(const double a, const double b) {
  return static_cast<double>(static_cast<long double>(a) - b);
}
// ((a + b) + c) + d.
inline double ExtendedSumOfFour(const double a, const double b, const double c, const double d) {
  return static_cast<double>(static_cast<long double>(a) + b + c + d);
}
// (x * g) * g.
inline double ExtendedSquareScaled(const double x, const double g) {
  return static_cast<double>(static_cast<long double>(x) * g * g);
}
// (i / rate) / capacitance.
inline double ExtendedChargeStep(const double current, const double rate, const double capacitance) {
  return static_cast<double>(static_cast<long double>(current) / rate / capacitance);
}

}  // namespace q7
