#include "LoadCurrent2.h"

#include <gtest/gtest.h>

#include <vector>

namespace q7 {
namespace {

struct TCurveCase {
  double voltage;
  double ab, c, d;  // expected for types 0/1, 2 and 3
};

// Interpolated up to 0.7 V above the threshold, held steps beyond it.
const std::vector<TCurveCase> kCases = {
    {-1.0, 0, 0, 0},
    {0.0, 0, 0, 0},
    {0.138, 0, 0, 0},
    {0.188, 1.32e-8, 1.32e-8, 1.32e-8},
    {0.788, 9.14685e-6, 9.14685e-6, 8.525e-6},
    {0.888, 1.0985e-5, 1.0985e-5, 1.005e-5},
    {0.938, 1.0985e-5, 1.0985e-5, 1.005e-5},   // x = 0.8: still the lower step
    {0.939, 1.9299e-5, 1.9299e-5, 1.565e-5},   // just above 0.8
    {1.538, 3.529e-4, 1.929e-4, 8.11e-5},
    {2.092, 6.4e-4, 3.37e-4, 1.404e-4},
    {3.0, 1.459e-3, 6.67e-4, 2.29e-4},
    {4.0, 3.257e-3, 1.5e-3, 5.14e-4},
    {10.0, 5.12e-3, 2.333e-3, 8e-4},
};

TEST(LoadCurrent, TablePointsInterpolationAndStaircase) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.voltage);
    EXPECT_NEAR(LoadCurrent(0, c.voltage), c.ab, c.ab * 1e-12);
    EXPECT_NEAR(LoadCurrent(2, c.voltage), c.c, c.c * 1e-12);
    EXPECT_NEAR(LoadCurrent(3, c.voltage), c.d, c.d * 1e-12);
  }
}

TEST(LoadCurrent, StaircaseHoldsEachStepOverItsInterval) {
  // Every point of (0.7, 4] above the threshold returns one table value
  // without interpolation; the value changes only at the breakpoints.
  const double bp[] = {0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.5, 2, 3, 4};
  for (int i = 0; i + 1 < 11; ++i) {
    for (const double f : {0.01, 0.5, 0.99}) {
      const double v = 0.138 + bp[i] + f * (bp[i + 1] - bp[i]);
      EXPECT_EQ(LoadCurrent(0, v), CurveAB[static_cast<std::size_t>(7 + i)]) << v;
      EXPECT_EQ(LoadCurrent(3, v), CurveD[static_cast<std::size_t>(7 + i)]) << v;
    }
  }
}

TEST(LoadCurrent, TypeOneIsTypeZeroAndOtherTypesGiveNoCurrent) {
  for (double v = -0.5; v < 5.0; v += 0.0137) {
    EXPECT_EQ(LoadCurrent(1, v), LoadCurrent(0, v));
    EXPECT_EQ(LoadCurrent(4, v), 0.0);
    EXPECT_EQ(LoadCurrent(-1, v), 0.0);
  }
}

TEST(LoadCurrent, InterpolationIsContinuousAndRisingUpToSevenTenths) {
  for (const std::int32_t type : {0, 2, 3}) {
    double previous = 0.0;
    for (double x = 0.0005; x <= 0.7; x += 0.001) {
      const double i = LoadCurrent(type, 0.138 + x);
      EXPECT_GT(i, previous) << x;
      EXPECT_LT(i - previous, 4e-7) << x;  // no jumps
      previous = i;
    }
  }
}

}  // namespace
}  // namespace q7
