#include "Pow10.h"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "bandcontrol.h"

namespace q7 {
namespace {

// The fast power must give bit for bit the doubles of the library's
// extended-precision power, over the whole range the gain law uses and
// beyond it.
TEST(Pow10, SameDoublesAsReference) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-6.0, 6.0);
  for (int i = 0; i < 400000; ++i) {
    // Arguments with a full 64-bit significand, as the gain law produces.
    const long double x = static_cast<long double>(wide(rng)) / 3.0L;
    ASSERT_EQ(Pow10(x), Pow10Reference(x)) << static_cast<double>(x);
  }
  // Every control voltage on a fine grid across the band's range.
  for (double v = MinControlVoltage; v <= MaxControlVoltage; v += 1.3e-5) {
    const long double x = -static_cast<long double>(v) / VoltsPerDecade;
    ASSERT_EQ(Pow10(x), Pow10Reference(x)) << v;
  }
}

TEST(Pow10, ExactPointsAndOutOfRange) {
  EXPECT_EQ(Pow10(0.0L), 1.0);
  EXPECT_EQ(Pow10(1.0L), 10.0);
  EXPECT_EQ(Pow10(-1.0L), 0.1);
  EXPECT_EQ(Pow10(3.0L), 1000.0);
  EXPECT_EQ(Pow10(10.0L), 1e10);
  EXPECT_EQ(Pow10(-400.0L), 0.0);
  EXPECT_TRUE(std::isnan(Pow10(std::nanl(""))));
}

// Both fast paths of the power of ten (this one and the vector kernel's gain
// law) allow for the library's extended power erring by up to 3 units of
// its last place; measured against quadruple precision over the gain law's
// arguments it stays well inside that.
TEST(Pow10, LibraryPowerWithinThreeUnits) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> volts(MinControlVoltage, MaxControlVoltage);
  double worst = 0;
  for (int i = 0; i < 300000; ++i) {
    const long double x = -static_cast<long double>(volts(rng)) / VoltsPerDecade;
    const long double library = exp10l(x);
    const __float128 exact = powq(static_cast<__float128>(10), static_cast<__float128>(x));
    int exponent;
    frexpl(library, &exponent);
    const __float128 unit = ldexpq(static_cast<__float128>(1), exponent - 64);
    worst = std::max(worst, static_cast<double>(fabsq(static_cast<__float128>(library) - exact) / unit));
  }
  EXPECT_LT(worst, 3.0);
}

}  // namespace
}  // namespace q7
