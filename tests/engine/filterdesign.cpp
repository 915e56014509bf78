#include "filterdesign.h"

#include <cmath>
#include <numbers>

namespace q7 {
namespace {

constexpr long double kRippleFactor = 1.218L;
constexpr long double kSecondOrderGain = 1.56675L;

long double Prewarp(const double fc, const double fs) {
  // At fc = fs/4, K = 1, which makes the first-order A1 zero and B0 equal 0.5.
  return std::tan(std::numbers::pi_v<long double> * fc / fs);
}

double D(const long double v) { return static_cast<double>(v); }

TSectionCoefficients FirstOrder(const long double K, const bool highPass) {
  // The high-pass B0 is 1/(1+K) and the low-pass B0 is K/(1+K). They share the pole A1 =
  // (K−1)/(K+1).
  const long double b0 = highPass ? 1.0L / (1.0L + K) : K / (1.0L + K);
  const long double a1 = (K - 1.0L) / (K + 1.0L);
  return {D(b0), 1.0, D(highPass ? -b0 : b0), D(a1), 0.0, 0.0};
}

TSectionCoefficients SecondOrder(const long double K, const bool highPass) {
  const TChebyshevPrototype p = ChebyshevPrototype();
  // Denominator of the bilinear map of s² + s/Q + 1, whose poles lie on the unit circle. Callers
  // scale K by r so that the ripple edge falls at fc.
  const long double d = 1.0L + K / p.Q + K * K;
  const long double a1 = 2.0L * (K * K - 1.0L) / d;
  const long double a2 = (1.0L - K / p.Q + K * K) / d;
  // At z = 1 the low-pass numerator sum is 4·G·K²/d and 1 + A1 + A2 = 4K²/d, so the DC gain is G.
  const long double b0 = highPass ? p.G / d : p.G * K * K / d;
  const long double b1 = highPass ? -2.0L * b0 : 2.0L * b0;
  return {D(b0), D(kSecondOrderGain), D(b1), D(a1), D(b0), D(a2)};
}

}  // namespace

TChebyshevPrototype ChebyshevPrototype() {
  // For two poles, a = asinh(1/ε)/2. Both sinh and cosh are divided by √2, which is sin and cos of
  // π/4.
  const long double a = std::asinh(1.0L / kRippleFactor) / 2.0L;
  const long double sigma = std::sinh(a) / std::sqrt(2.0L);
  const long double omega = std::cosh(a) / std::sqrt(2.0L);
  const long double r = std::sqrt(sigma * sigma + omega * omega);
  return {r, r / (2.0L * sigma), 1.0L / std::sqrt(1.0L + kRippleFactor * kRippleFactor)};
}

TSectionCoefficients PassThroughRow() { return {1.0, 1.0, 0.0, 0.0, 0.0, 0.0}; }

TSectionCoefficients FirstOrderLowPass(const double fc, const double fs) {
  return FirstOrder(Prewarp(fc, fs), false);
}

TSectionCoefficients FirstOrderHighPass(const double fc, const double fs) {
  return FirstOrder(Prewarp(fc, fs), true);
}

TSectionCoefficients ChebyshevLowPass(const double fc, const double fs) {
  return SecondOrder(ChebyshevPrototype().r * Prewarp(fc, fs), false);
}

TSectionCoefficients ChebyshevHighPass(const double fc, const double fs) {
  return SecondOrder(Prewarp(fc, fs) / ChebyshevPrototype().r, true);
}

}  // namespace q7
