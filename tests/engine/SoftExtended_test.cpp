/*
 * Holds TSoftExtended to the x87 unit: on x86-64 with a 64-bit long double, each expression shape
 * is evaluated both in hardware long double and in TSoftExtended, and the extended bits and the
 * value rounded to double must agree exactly. Operands come from a seeded generator spread over
 * the whole double range, from a grid of special values, and from hand-picked ties and subnormal
 * results. Elsewhere only results with a known double are checked.
 */
#include "SoftExtended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace q7 {
namespace {

#if __LDBL_MANT_DIG__ == 64 && defined(__x86_64__)

// The x87 format's bits of a software value: significand, then sign and
// biased exponent.
struct TBits {
  std::uint64_t significand;
  std::uint16_t signExponent;
  bool operator==(const TBits&) const = default;
};

// Takes the 10 bytes x87 uses, little-endian: eight of significand with its explicit leading bit,
// then two of sign and biased exponent.
TBits Bits(const long double x) {
  unsigned char raw[16] = {};
  std::memcpy(raw, &x, 10);
  TBits b{};
  std::memcpy(&b.significand, raw, 8);
  std::memcpy(&b.signExponent, raw + 8, 2);
  return b;
}

// Builds the same layout from the software value: zero gets a zero significand, infinities and
// NaNs the all-ones exponent with their significand, and finite values the exponent biased by
// 16383.
TBits Bits(const TSoftExtended& x) {
  const auto sign = static_cast<std::uint16_t>(x.Negative() ? 0x8000 : 0);
  switch (x.Kind()) {
    case TSoftExtended::TKind::Zero: return {0, sign};
    case TSoftExtended::TKind::Infinite:
    case TSoftExtended::TKind::NaN: return {x.Significand(), static_cast<std::uint16_t>(sign | 0x7FFF)};
    case TSoftExtended::TKind::Finite: break;
  }
  return {x.Significand(), static_cast<std::uint16_t>(sign | (x.Exponent() + 16383))};
}

// The engine's expression shapes, written once for both arithmetics.
enum class TShape { Sum, Difference, Product, Quotient, FirstOrder, SecondOrder, SquareScaled, ChargeStep };

// Evaluates a shape left to right in E, so each operation rounds once at E's precision.
template <class E>
E Evaluate(const TShape shape, const double a, const double b, const double c, const double d,
           const double e, const double f) {
  switch (shape) {
    case TShape::Sum: return E(a) + b;
    case TShape::Difference: return E(a) - b;
    case TShape::Product: return E(a) * b;
    case TShape::Quotient: return E(a) / b;
    case TShape::FirstOrder: return E(a) * b + E(c) * d - E(e) * f;
    // The second-order shape reuses the operands for its two feedback products.
    case TShape::SecondOrder: return E(a) * b + E(c) * d + E(e) * f - E(b) * c - E(d) * e;
    case TShape::SquareScaled: return E(a) * b * b;
    case TShape::ChargeStep: return E(a) / b / c;
  }
  return E(0.0);
}

void ExpectSame(const TShape shape, const double a, const double b, const double c, const double d,
                const double e, const double f) {
  const long double hard = Evaluate<long double>(shape, a, b, c, d, e, f);
  const TSoftExtended soft = Evaluate<TSoftExtended>(shape, a, b, c, d, e, f);
  // Operands print in hexfloat so a failing case can be rebuilt exactly; the message is built only
  // on failure.
  const auto ctx = [&] {
    return testing::Message() << "shape " << static_cast<int>(shape) << " operands " << std::hexfloat << a
                              << ' ' << b << ' ' << c << ' ' << d << ' ' << e << ' ' << f;
  };
  // The extended bits are checked first, then each conversion to double, which is a second,
  // separate rounding.
  ASSERT_EQ(Bits(hard), Bits(soft)) << ctx();
  ASSERT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(hard)),
            std::bit_cast<std::uint64_t>(static_cast<double>(soft)))
      << ctx();
}

// Operands from every part of the double range: subnormals, the edges of
// the exponent range, short significands (exact products and ties), values
// next to each other (cancellation), and ones that make an extended result
// fall on a midpoint between doubles.
class TOperands {
 public:
  explicit TOperands(const std::uint64_t seed) : FRng(seed) {}

  double Any() {
    switch (FRng() % 8) {
      // The mask keeps the sign and significand bits and clears the exponent, giving a subnormal
      // or a zero.
      case 0: return std::bit_cast<double>(FRng() & 0x800FFFFFFFFFFFFF);  // subnormal
      // Exponents from -1074 to -1015 give subnormals and the smallest normals.
      case 1: return std::ldexp(Unit(), static_cast<int>(FRng() % 60) - 1074);  // near the bottom
      // Exponents from 1005 to 1024 reach the top of the range, and at 1024 overflow to infinity.
      case 2: return std::ldexp(Unit(), static_cast<int>(FRng() % 20) + 1005);  // near the top
      case 3: return Short(33);
      case 4: return Short(12);
      default: return std::ldexp(Unit(), static_cast<int>(FRng() % 80) - 40);
    }
  }
  double Near(const double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    // Moves the bit pattern up to two steps either way, giving a neighbour of x for cancellation.
    return std::bit_cast<double>(bits + (FRng() % 5) - 2);
  }
  // A random sign times a significand in [1, 2) with 52 random fraction bits.
  double Unit() { return (FRng() % 2 ? -1.0 : 1.0) * (1.0 + static_cast<double>(FRng() >> 12) * 0x1p-52); }
  double Short(const int bits) {
    // An odd integer of at most bits bits, so the significand is that short and ends in a set bit.
    const double odd = static_cast<double>((FRng() >> (64 - bits)) | 1);
    return (FRng() % 2 ? -1.0 : 1.0) * std::ldexp(odd, static_cast<int>(FRng() % 40) - 20 - bits);
  }
  std::uint64_t Next() { return FRng(); }

 private:
  std::mt19937_64 FRng;
};

TEST(SoftExtended, MatchesX87OnRandomOperands) {
  // The fixed seed makes every run draw the same million cases.
  TOperands g(19);
  for (int i = 0; i < 1000000; ++i) {
    const auto shape = static_cast<TShape>(i % 8);
    double a = g.Any(), b = g.Any(), c = g.Any(), d = g.Any(), e = g.Any(), f = g.Any();
    // In three cases of four, b becomes a neighbour of a, or b lies 2^-53 to 2^-64 times a so a
    // sum reaches the extended-only bits, or c and d become neighbours of a and b.
    switch (g.Next() % 4) {
      case 0: b = g.Near(a); break;  // cancellation in a - b
      case 1: b = std::ldexp(a, -53 - static_cast<int>(g.Next() % 12)) * (g.Next() % 2 ? 1 : -1); break;
      case 2: c = g.Near(a); d = g.Near(b); break;  // cancellation between products
      default: break;
    }
    ExpectSame(shape, a, b, c, d, e, f);
    // Stops at the first mismatch instead of reporting up to a million.
    if (HasFatalFailure()) return;
  }
}

TEST(SoftExtended, MatchesX87OnSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Signed zeros and NaNs, infinities, the smallest subnormal and the largest double among others;
  // every ordered pair runs through the shapes the pair fills.
  const double special[] = {0.0, -0.0, inf, -inf, nan, -nan, 1.0, -1.0, 0x1p-1074, -0x1p-1022,
                            std::numeric_limits<double>::max(), 0x1.8p-1074, 3.0, 0x1.fffffffffffffp-1};
  for (const double a : special)
    for (const double b : special)
      for (const auto shape : {TShape::Sum, TShape::Difference, TShape::Product, TShape::Quotient,
                               TShape::SquareScaled, TShape::ChargeStep})
        ExpectSame(shape, a, b, b, a, a, b);
}

// Results on a midpoint of the double grid, and extended results that round
// to the double range's smallest values.
TEST(SoftExtended, RoundsTiesAndSubnormalsAsX87) {
  struct TCase {
    TShape shape;
    double a, b;
  };
  const TCase cases[] = {
      {TShape::Sum, 1.0, 0x1p-53},           {TShape::Sum, 1.0, 0x1.8p-52},
      {TShape::Sum, -1.0, -0x1p-53},         {TShape::Difference, 0x1.0000000000001p0, 0x1p-53},
      {TShape::Product, 0x1.0000000000001p0, 0x1.8p0},  {TShape::Product, 0x1p-1000, 0x1p-75},
      {TShape::Product, 0x1p-1000, 0x1.8p-75},          {TShape::Product, 0x1.fffffffffffffp-1000, 0x1p-74},
      {TShape::Product, 0x1p-537, 0x1p-538},            {TShape::Product, 0x1.8p-537, 0x1p-538},
      {TShape::Quotient, 0x1p-1070, 0x1p10},            {TShape::Quotient, 0x1.0000000000001p-1040, 0x1p35},
      {TShape::Quotient, 1.0, 3.0},                     {TShape::Product, 0x1p1023, 2.0},
      {TShape::Sum, std::numeric_limits<double>::max(), 0x1.fffffffffffffp970},
      {TShape::Difference, 0x1p-1022, 0x1p-1074},
  };
  // Example: 1 + 2^-53 is exact in extended and lies midway between 1 and the next double, so
  // converting ties to even gives 1.0; 2^-1000 · 2^-75 = 2^-1075 is half the smallest subnormal
  // and ties to 0.
  for (const TCase& c : cases) ExpectSame(c.shape, c.a, c.b, 1.0, 1.0, 1.0, 1.0);
}

#endif

// Without the x87 unit to compare with: the values that need no rounding.
TEST(SoftExtended, ExactValues) {
  // Each result has a known double: 2^-1075 ties to even 0 and 1.5 · 2^-1074 ties to 2^-1073.
  EXPECT_EQ(static_cast<double>(TSoftExtended(0.1) * 10.0), 1.0);
  EXPECT_EQ(static_cast<double>(TSoftExtended(1.0) / 3.0 * 3.0), 1.0);
  EXPECT_EQ(static_cast<double>(TSoftExtended(0x1p-1074) / 2.0), 0.0);
  EXPECT_EQ(static_cast<double>(TSoftExtended(0x1.8p-1074) / 1.0), 0x1p-1073);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(TSoftExtended(-0.0) + -0.0)),
            std::bit_cast<std::uint64_t>(-0.0));
  // 2 - 2 must be +0, with no sign bit, under round to nearest.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(TSoftExtended(2.0) - 2.0)), 0u);
  EXPECT_TRUE(std::isnan(static_cast<double>(TSoftExtended(std::numeric_limits<double>::infinity()) -
                                             std::numeric_limits<double>::infinity())));
}

}  // namespace
}  // namespace q7
