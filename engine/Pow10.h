#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// 10^x evaluated in extended precision and rounded to double.
//
// The fast path reduces x to 10^x = 2^(n/128) * 10^r with |r| <= log10(2)/256
// and evaluates 10^r by a short series, all in extended precision, to within
// a few units of the last extended place. That decides the rounding to double
// except when the extended result lies next to a midpoint between two
// doubles; those rare cases go to the C library, so the doubles are always
// those of the library's extended-precision power.

namespace q7 {

// Reference evaluation through the C library.
double Pow10Reference(long double x);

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
// fast result cannot decide the rounding. Fast and library results differ by
// at most 3 units in trials over millions of arguments; 16 leaves room, and
// costs a library call on about 1.6 % of arguments.
inline constexpr std::uint64_t kMidpointMargin = 16;

// The table above as double-doubles, hi = RN(t), lo = RN(t - hi); for the
// vector gain law. Built once, constant after.
struct TExp2Pairs {
  double hi[kTableSize];
  double lo[kTableSize];
};
const TExp2Pairs& Exp2Pairs();
}  // namespace pow10_detail

inline double Pow10(const long double x) {
  using namespace pow10_detail;
  if (!(x > -0.6L && x < 1.8L)) return Pow10Reference(x);
  // Round to nearest by the add-and-subtract trick; lrint would be a call.
  const double scaled = static_cast<double>(x) * kInverseStep;
  const long n = static_cast<long>((scaled + 0x1.8p52) - 0x1.8p52);
  const long double nl = static_cast<long double>(n);
  const long double r = (x - nl * kStepHi) - nl * kStepLo;
  const long double series = r * (kC1 + r * (kC2 + r * (kC3 + r * (kC4 + r * (kC5 + r * kC6)))));
  const long double z = kExp2Table[n - kTableFirst] * (1.0L + series);

  std::uint64_t significand;
  std::memcpy(&significand, &z, sizeof significand);
  const std::uint64_t below = significand & 0x7FF;  // the bits a double drops
  const std::uint64_t fromMidpoint = below > 0x400 ? below - 0x400 : 0x400 - below;
  if (fromMidpoint <= kMidpointMargin) return Pow10Reference(x);
  return static_cast<double>(z);
}

}  // namespace q7
