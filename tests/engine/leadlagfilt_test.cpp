/*
 * Tests the filter section's stepping rules. Init makes a pass-through. The first-order step reads
 * only B0, B1 and A1. Gain scales the second-order output without entering the stored outputs.
 * Loading coefficients keeps the state. The sum is formed in extended precision.
 */
#include "leadlagfilt.h"

#include <gtest/gtest.h>

namespace q7 {
namespace {

TFilterSection Fresh() {
  TFilterSection s;
  s.Init();
  return s;
}

TEST(FilterSection, InitPassesInputThroughUnderEitherStep) {
  TFilterSection first = Fresh(), second = Fresh();
  for (const double x : {0.25, -1.0, 3.5, 1e-300, -7.0}) {
    // Under the pass-through state each value comes back unchanged, down to 1e-300.
    EXPECT_EQ(first.StepFirstOrder(x), x);
    EXPECT_EQ(second.StepSecondOrder(x), x);
  }
}

TEST(FilterSection, FirstOrderUsesPreviousInput) {
  TFilterSection s = Fresh();
  s.LoadCoefficients({0.5, 1.0, 0.5, 0.0, 0.0, 0.0});
  // First step: X1 is still 0, so y = 0.5·1 = 0.5. Second step: 0.5·1 + 0.5·1 = 1. B1 therefore
  // multiplies the previous input.
  EXPECT_EQ(s.StepFirstOrder(1.0), 0.5);
  EXPECT_EQ(s.StepFirstOrder(1.0), 1.0);
}

TEST(FilterSection, FirstOrderIgnoresSecondOrderFields) {
  TFilterSection s = Fresh();
  s.LoadCoefficients({0.3, 7.0, 0.2, -0.4, 9.0, 9.0});
  s.X2 = 123.0;
  s.Y2 = -45.0;
  TFilterSection plain = Fresh();
  plain.LoadCoefficients({0.3, 1.0, 0.2, -0.4, 0.0, 0.0});
  // Gain 7 and B2 = A2 = 9 change nothing in the first-order step, nor do the seeded X2 and Y2.
  for (const double x : {1.0, -0.5, 0.25, 2.0}) EXPECT_EQ(s.StepFirstOrder(x), plain.StepFirstOrder(x));
  EXPECT_EQ(s.Gain, 7.0);
  EXPECT_EQ(s.X2, 123.0);
  EXPECT_EQ(s.Y2, -45.0);
}

TEST(FilterSection, SecondOrderGainScalesOutputButNeverEntersFeedback) {
  const TSectionCoefficients row{0.2, 1.0, 0.4, -0.5, 0.2, 0.3};
  TSectionCoefficients doubled = row;
  doubled.Gain = 2.0;
  TFilterSection a = Fresh(), b = Fresh();
  a.LoadCoefficients(row);
  b.LoadCoefficients(doubled);
  for (const double x : {1.0, 0.0, -0.75, 0.5, 0.0, 0.0, 1.0}) {
    EXPECT_EQ(b.StepSecondOrder(x), 2.0 * a.StepSecondOrder(x));
    // Y1 and Y2 match between the two sections, so the stored outputs are taken before Gain is
    // applied.
    EXPECT_EQ(a.Y1, b.Y1);
    EXPECT_EQ(a.Y2, b.Y2);
  }
}

TEST(FilterSection, LoadCoefficientsKeepsState) {
  TFilterSection s = Fresh();
  s.LoadCoefficients({0.5, 1.0, 0.5, -0.25, 0.0, 0.0});
  s.StepFirstOrder(1.0);
  s.StepFirstOrder(-2.0);
  const TSectionCoefficients next{0.1, 1.0, 0.2, 0.3, 0.0, 0.0};
  TFilterSection expected = Fresh();
  expected.LoadCoefficients(next);
  expected.X1 = s.X1;
  expected.Y1 = s.Y1;
  s.LoadCoefficients(next);
  EXPECT_EQ(s.StepFirstOrder(1.0), expected.StepFirstOrder(1.0));
  // A cleared state would give 0.1·1 = 0.1.
  EXPECT_NE(s.Y1, 0.1 * 1.0);  // the old state took part
}

// With doubles, 1 + 1e-17 - 1 would lose the small term.
TEST(FilterSection, SumIsFormedInExtendedPrecision) {
  TFilterSection s = Fresh();
  s.LoadCoefficients({1.0, 1.0, 1.0, 1.0, 0.0, 0.0});
  s.X1 = 1e-17;
  s.Y1 = 1.0;
  // y = 1·1 + 1·1e-17 − 1·1, so A1 is subtracted. The result is 1e-17 only if the sum is not
  // rounded to double midway.
  EXPECT_NEAR(s.StepFirstOrder(1.0), 1e-17, 2e-19);
}

}  // namespace
}  // namespace q7
