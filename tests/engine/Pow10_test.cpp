#include "Pow10.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include "ReferencePow10.h"
#include "bandcontrol.h"

namespace q7 {
namespace {

using reference::ReferencePow10;

// Random arguments per kind; Q7_POW10_SAMPLES sets how many (a one-off run
// takes ten million, CI a sample).
long Samples(const long ciDefault) {
  const char* s = std::getenv("Q7_POW10_SAMPLES");
  return s ? std::atol(s) : ciDefault;
}

#define REQUIRE_MPFR() \
  if (!reference::HaveMpfrReference) GTEST_SKIP() << "MPFR is not installed: no reference to compare with"

// The gain law's and the level's arguments as the engine forms them.
TExtended GainArgument(const double volts) { return -TExtended(volts) / VoltsPerDecade; }
TExtended LevelArgument(const double dB) { return TExtended(dB) / 20.0; }

TEST(Pow10, SameDoublesAsDefinition) {
  REQUIRE_MPFR();
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> volts(MinControlVoltage - 1, MaxControlVoltage + 1);
  std::uniform_real_distribution<double> levels(-30.0, 0.0), wideLevels(-120.0, 40.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const long n = Samples(150000);
  for (long i = 0; i < n; ++i) {
    const double v = volts(rng);
    const TExtended g = GainArgument(v);
    ASSERT_EQ(Pow10(g), ReferencePow10(ArgumentOf(g))) << std::hexfloat << "volts " << v;
    const double dB = i % 2 ? levels(rng) : wideLevels(rng);
    const TExtended l = LevelArgument(dB);
    ASSERT_EQ(Pow10(l), ReferencePow10(ArgumentOf(l))) << std::hexfloat << "dB " << dB;
    // A full 64-bit significand anywhere in the fast path's range.
    const TPow10Argument a{unit(rng) < 0.25, rng() | (std::uint64_t{1} << 63),
                           static_cast<std::int32_t>(rng() % 12) - 11};
    const TExtended x = ExtendedOf(a);
    ASSERT_EQ(Pow10(x), ReferencePow10(ArgumentOf(x))) << std::hex << a.Significand << ' ' << a.Exponent;
  }
  // Every control voltage on a grid across the band's range.
  for (double v = MinControlVoltage; v <= MaxControlVoltage; v += 1.3e-4)
    ASSERT_EQ(Pow10(GainArgument(v)), ReferencePow10(ArgumentOf(GainArgument(v)))) << v;
}

// Each precision of the exact evaluation, wherever it decides, gives the
// correctly rounded significand; over the whole argument range, from the
// smallest arguments that are not simply 1 to the largest below overflow.
TEST(Pow10, EachPrecisionDecidesCorrectly) {
  REQUIRE_MPFR();
#ifdef Q7_HAVE_MPFR
  std::mt19937_64 rng(11);
  const long n = Samples(150000) / 4;
  long undecided = 0;
  for (long i = 0; i < n; ++i) {
    const TPow10Argument a{rng() % 2 == 0, rng() | (std::uint64_t{1} << 63),
                           static_cast<std::int32_t>(rng() % 78) - 70};
    if (a.Exponent == 8 && (a.Significand >> 55) >= 400) continue;
    const reference::TPow10Result want = reference::MpfrPow10(a);
    TSoftExtended got;
    const auto check = [&](const bool decided, const char* precision) {
      if (!decided) {
        ++undecided;
        return;
      }
      ASSERT_EQ(got.Significand(), want.Significand) << precision << std::hex << ' ' << a.Significand << std::dec << ' ' << a.Exponent;
      ASSERT_EQ(got.Exponent(), want.Exponent) << precision;
    };
    check(pow10_detail::Pow10AtPrecision<2>(a, got), "112 bits");
    check(pow10_detail::Pow10AtPrecision<4>(a, got), "240 bits");
    check(pow10_detail::Pow10AtPrecision<8>(a, got), "496 bits");
    got = Pow10Extended(a);
    ASSERT_EQ(got.Significand(), want.Significand);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(Pow10Exact(a)), std::bit_cast<std::uint64_t>(want.Double));
  }
  EXPECT_EQ(undecided, 0);  // 2^-30 of the arguments at 112 bits
#endif
}

// The arguments, among many millions the decoder forms, whose power lies
// nearest to a midpoint of the 64-bit grid, and those whose 64-bit
// rounding is a midpoint between doubles (the tie goes to even) or lies
// within three units of one (the fast path cannot decide them). Found with
// MPFR by tools/pow10_hard_cases.cpp; the significand is RN64(10^x).
enum TArgumentKind { kGain, kLevel };
struct THardCase {
  TArgumentKind kind;
  double input;  // control voltage or level in dB
  std::uint64_t significand;
  double expected;
};
const THardCase kHardCases[] = {
#include "Pow10HardCases.inc"
};

TEST(Pow10, HardCases) {
  for (const THardCase& c : kHardCases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.input);
    const TExtended x = c.kind == kGain ? GainArgument(c.input) : LevelArgument(c.input);
    EXPECT_EQ(Pow10Extended(ArgumentOf(x)).Significand(), c.significand) << std::hexfloat << c.input;
    EXPECT_EQ(Pow10(x), c.expected) << std::hexfloat << c.input;
    if (c.kind == kGain) {
      EXPECT_EQ(TBandControl::GainLaw(c.input), c.expected);
    }
  }
}

TEST(Pow10, ExactPointsAndOutOfRange) {
  EXPECT_EQ(Pow10(TExtended(0.0)), 1.0);
  EXPECT_EQ(Pow10(TExtended(1.0)), 10.0);
  EXPECT_EQ(Pow10(TExtended(-1.0)), 0.1);
  EXPECT_EQ(Pow10(TExtended(3.0)), 1000.0);
  EXPECT_EQ(Pow10(TExtended(10.0)), 1e10);
  EXPECT_EQ(Pow10(TExtended(22.0)), 1e22);
  EXPECT_EQ(Pow10(TExtended(0x1p-80)), 1.0);
  EXPECT_EQ(Pow10(TExtended(-0x1p-80)), 1.0);
  EXPECT_EQ(Pow10(TExtended(308.0)), 1e308);
  EXPECT_EQ(Pow10(TExtended(-400.0)), 0.0);
  EXPECT_EQ(Pow10(TExtended(-324.0)), 0.0);
  EXPECT_EQ(Pow10(TExtended(-323.0)), 0x1p-1073);  // 2.0e-323, a subnormal
  EXPECT_EQ(Pow10(TExtended(310.0)), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Pow10(TExtended(std::numeric_limits<double>::infinity())), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Pow10(TExtended(-std::numeric_limits<double>::infinity())), 0.0);
  EXPECT_TRUE(std::isnan(Pow10(TExtended(std::numeric_limits<double>::quiet_NaN()))));
}

#if defined(Q7_X87_EXTENDED) && defined(Q7_HAVE_MPFR)
// The fast path's error stays inside the bound its decision relies on.
TEST(Pow10, FastPathWithinItsBound) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> volts(MinControlVoltage, MaxControlVoltage);
  mpfr_t exact, z;
  mpfr_init2(exact, 192);
  mpfr_init2(z, 192);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const long double x = i % 2 ? GainArgument(volts(rng)) : -0.6L + 2.4L * (rng() >> 11) * 0x1p-53L;
    if (!(x > -0.6L && x < 1.8L)) continue;
    const TPow10Argument a = ArgumentOf(x);
    mpfr_set_ui_2exp(exact, a.Significand, a.Exponent - 63, MPFR_RNDN);
    if (a.Negative) mpfr_neg(exact, exact, MPFR_RNDN);
    mpfr_exp10(exact, exact, MPFR_RNDN);
    const TPow10Argument fast = ArgumentOf(Pow10Fast(x));
    mpfr_set_ui_2exp(z, fast.Significand, 0, MPFR_RNDN);
    mpfr_mul_2si(exact, exact, 63 - fast.Exponent, MPFR_RNDN);  // in units of z's last place
    mpfr_sub(z, z, exact, MPFR_RNDN);
    worst = std::max(worst, std::fabs(mpfr_get_d(z, MPFR_RNDN)));
  }
  mpfr_clear(exact);
  mpfr_clear(z);
  EXPECT_LT(worst, 3.05);
  RecordProperty("worst_units", std::to_string(worst));
}
#endif

}  // namespace
}  // namespace q7
