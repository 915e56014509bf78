#pragma once

#include <cstdint>

#include "SoftExtended.h"

// 10^x correctly rounded to a 64-bit significand (nearest, ties to even) for
// an extended argument x = (-1)^negative significand 2^(exponent - 63), on
// integers alone: the same result on every processor.
//
// The power is evaluated in fixed point, first to 112 fraction bits, with a
// proven bound on its error; when the bound leaves the rounding open (the
// power lies that close to a midpoint of the 64-bit grid) it is evaluated
// again to 240 bits, then to 496. How the bound is reached is written
// beside the evaluation in Pow10Exact.cpp.

namespace q7 {

struct TPow10Argument {
  bool Negative;
  std::uint64_t Significand;  // normalised (top bit set), or 0 for a zero
  std::int32_t Exponent;
};

// Finite results for |x| <= 400; beyond, +infinity for x > 0 and +0 below.
TSoftExtended Pow10Extended(TPow10Argument x);

// Pow10Extended rounded to double, subnormals included; +infinity above the
// double range, +0 below it.
double Pow10Exact(TPow10Argument x);

namespace pow10_detail {
// One evaluation at a fixed precision (64 Words bits of which 16 integer):
// the power's 64-bit rounding, or false when the bound cannot decide it. For
// the tests of each precision; 0 < |x| < 400 with exponent >= -70.
// decideAnyway rounds whatever the bound says.
template <int Words>
bool Pow10AtPrecision(TPow10Argument x, TSoftExtended& result, bool decideAnyway = false);
// The fixed-point constants, 496 fraction bits, least significant word first.
extern const std::uint64_t kLn10Words[8];
extern const std::uint64_t kLn2Words[8];
}  // namespace pow10_detail

}  // namespace q7
