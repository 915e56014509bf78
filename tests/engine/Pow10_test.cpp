#include "Pow10.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace q7
