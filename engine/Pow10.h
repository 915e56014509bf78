#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Extended.h"
#include "Pow10Exact.h"

// 10^x for an extended argument x: the power correctly rounded to a 64-bit
// significand, then rounded to double. One definition on every processor,
// however it is computed; no C library function decides a bit of it.
//
// Where the x87 unit forms extended arithmetic, a fast path reduces x to
// 10^x = 2^(n/128) * 10^r with |r| <= log10(2)/256 and evaluates 10^r by a
// short series, all in extended precision. Its result z lies within 3.05
// units of the last extended place of 10^x (the bound is worked out beside
// kMidpointMargin), which decides the double unless z lies next to a midpoint
// between two doubles; those arguments, and every argument elsewhere, go to
// Pow10Exact.

namespace q7 {

namespace pow10_detail {
// 2^(n/128) for n = kTableFirst ..; covers 10^x for x from -0.6 to 1.8,
// the range of the gain law.
inline constexpr long kTableFirst = -256;
inline constexpr long kTableSize = 1024;
extern const long double kExp2Table[kTableSize];
inline constexpr double kStepHi = 0x9a209a84fb000000p-72L;  // log10(2)/128, 40 bits
inline constexpr double kStepLo = 0xcff7988f8959ac0bp-112L;
inline constexpr double kInverseStep = 425.2067961455823805;  // 128/log10(2)
// ln(10)^k / k!, k = 1..6; beyond the first term the series is small enough
// for double coefficients, which load faster.
inline constexpr long double kC1 = 0x935d8dddaaa8ac17p-62L;
inline constexpr double kC2 = static_cast<double>(0xa9a92639e753443bp-62L);
inline constexpr double kC3 = static_cast<double>(0x82382c8ef1652304p-62L);
inline constexpr double kC4 = static_cast<double>(0x95ebb04fecc62264p-63L);
inline constexpr double kC5 = static_cast<double>(0x8a14ffe8ea6bb111p-64L);
inline constexpr double kC6 = static_cast<double>(0xd3f6b8423e45aebep-66L);
// Extended units in the last place around a double midpoint within which the
// fast result cannot decide the rounding. The fast result z is within
// 3.05 units of 10^x (relative error below 3.05 2^-64; a unit is 2^-63
// relative at most):
//   - n StepHi has at most 50 bits and x - n StepHi is exact (both are
//     multiples of 2^-73 once |x| >= 2^-10, and n = 0 below); n StepLo and
//     StepHi + StepLo against log10(2)/128 err by below 2^-102.4 together;
//     the subtraction rounds by 2^-64 |r|: 10^r moves by below 2^-72.5
//     relative.
//   - The series drops (r ln10)^7 / 7! < 2^-72; C1 rounds by 2^-64, C2 (a
//     double) by 2^-53 of r^2 ln10^2 / 2 < 2^-72, the rest less; Horner's
//     roundings add below 2^-71.5. With the above, below 2^-69.7.
//   - 1 + series, the table entry and the product each round by 2^-64.
// The correctly rounded value lies within half a unit of 10^x, so when z is
// 4 or more units from the midpoint (more than 3.05 + 0.5) it and the
// correctly rounded value round to the same double.
inline constexpr std::uint64_t kMidpointMargin = 3;

// The table above as double-doubles, hi = RN(t), lo = RN(t - hi); for the
// vector gain law. Built once, constant after.
struct TExp2Pairs {
  double hi[kTableSize];
  double lo[kTableSize];
};
const TExp2Pairs& Exp2Pairs();
}  // namespace pow10_detail

// The argument's sign, significand and exponent.
inline TPow10Argument ArgumentOf(const TExtended x) {
#ifdef Q7_X87_EXTENDED
  unsigned char raw[10];
  std::memcpy(raw, &x, sizeof raw);
  TPow10Argument a{};
  std::memcpy(&a.Significand, raw, 8);
  std::uint16_t signExponent;
  std::memcpy(&signExponent, raw + 8, 2);
  a.Negative = (signExponent >> 15) != 0;
  a.Exponent = (signExponent & 0x7FFF) - 16383;
  if (a.Significand == 0) a.Exponent = 0;
  // A subnormal extended value lies far below 2^-70; its exponent says so.
  return a;
#else
  if (x.Kind() == TSoftExtended::TKind::Infinite)
    return {x.Negative(), std::uint64_t{1} << 63, 1 << 20};
  return {x.Negative(), x.Kind() == TSoftExtended::TKind::Finite ? x.Significand() : 0, x.Exponent()};
#endif
}

// The extended value of an argument's parts; its inverse.
inline TExtended ExtendedOf(const TPow10Argument a) {
#ifdef Q7_X87_EXTENDED
  long double x = 0.0L;
  if (a.Significand == 0) return a.Negative ? -x : x;
  unsigned char raw[sizeof x] = {};
  std::memcpy(raw, &a.Significand, 8);
  const auto signExponent = static_cast<std::uint16_t>((a.Negative ? 0x8000 : 0) | (a.Exponent + 16383));
  std::memcpy(raw + 8, &signExponent, 2);
  std::memcpy(&x, raw, sizeof x);
  return x;
#else
  return TSoftExtended::FromParts(a.Negative, a.Significand, a.Exponent);
#endif
}

// Whatever the fast path leaves: NaN stays NaN, the rest is exact. Out of
// line, so that the fast path stays small where it is inlined.
double Pow10Slow(TExtended x);

#ifdef Q7_X87_EXTENDED
// The fast path's extended result, for -0.6 < x < 1.8.
inline long double Pow10Fast(const long double x) {
  using namespace pow10_detail;
  // Round to nearest by the add-and-subtract trick; lrint would be a call.
  const double scaled = static_cast<double>(x) * kInverseStep;
  const long n = static_cast<long>((scaled + 0x1.8p52) - 0x1.8p52);
  const long double nl = static_cast<long double>(n);
  const long double r = (x - nl * kStepHi) - nl * kStepLo;
  const long double series = r * (kC1 + r * (kC2 + r * (kC3 + r * (kC4 + r * (kC5 + r * kC6)))));
  return kExp2Table[n - kTableFirst] * (1.0L + series);
}
#endif

inline double Pow10(const TExtended x) {
#ifdef Q7_X87_EXTENDED
  if (x > -0.6L && x < 1.8L) {
    const long double z = Pow10Fast(x);
    std::uint64_t significand;
    std::memcpy(&significand, &z, sizeof significand);
    const std::uint64_t below = significand & 0x7FF;  // the bits a double drops
    const std::uint64_t fromMidpoint = below > 0x400 ? below - 0x400 : 0x400 - below;
    if (fromMidpoint > pow10_detail::kMidpointMargin) return static_cast<double>(z);
  }
#endif
  return Pow10Slow(x);
}

}  // namespace q7
