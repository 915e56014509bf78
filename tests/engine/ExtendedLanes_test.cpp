// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined register, which its flow analysis reports as (maybe) uninitialised.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "LanesAvx2.h"
#include "LanesAvx2Pair.h"
#include "LanesAvx512.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "ChannelKernel.h"

// The vector arithmetic at the edges of its bounds: the decision right at
// and just inside its margin, and operands whose extended result rounds
// differently from the correctly rounded double (x87 double rounding), which
// only the recomputation gets right.

namespace q7 {
namespace {

using namespace avx2;

using TArray = std::array<double, 4>;

class ExtendedLanes : public testing::Test {
 protected:
  void SetUp() override {
    if (!KernelSupported(TKernel::Avx2)) GTEST_SKIP() << "this processor lacks AVX2 or FMA";
  }
};

Q7_AVX2 TArray ToArray(const TLanes v) {
  TArray a;
  _mm256_storeu_pd(a.data(), v);
  return a;
}

Q7_AVX2 TLanes FromArray(const TArray& a) { return _mm256_loadu_pd(a.data()); }

// Which of the four (hi, lo, m) cases RoundsTo decides, as a bit mask.
Q7_AVX2 unsigned Decided(const TArray& hi, const TArray& lo, const TArray& m, const double scale) {
  return 0xFu & ~Undecided(RoundsTo(FromArray(hi), FromArray(lo), FromArray(m), scale));
}

TEST_F(ExtendedLanes, DecisionAtItsMargin) {
  const double half = 0x1p-53;  // half an ulp of 1.5
  const double scale = 0x1p-62;
  // |lo| + E just below, exactly at, and above half an ulp, both signs.
  EXPECT_EQ(Decided({1.5, 1.5, 1.5, -1.5}, {half - scale - 0x1p-75, -(half - scale - 0x1p-75), half - scale, half},
                    {1, 1, 1, 1}, scale),
            0b0011u);
  // A power of two has a narrower gap below it; zero and subnormals have
  // no room at all.
  EXPECT_EQ(Decided({1.0, 0.0, 0x1p-1070, 1.25}, {0, 0, 0, 0}, {1, 1, 1, 1}, scale), 0b1000u);
  // Magnitudes outside the range of the bounds, and non-finite values (an
  // overflow leaves m infinite or at least kHuge).
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  EXPECT_EQ(Decided({1.5, 1.5, 1.5, nan}, {0, 0, 0, 0}, {0x1p-801, 0x1p1000, nan, inf}, scale), 0u);
  EXPECT_EQ(Decided({inf, 1.5, 1.5, 1.5}, {0, nan, 0, 0}, {inf, 1, inf, 0x1p-800}, scale), 0b1000u);
}

Q7_AVX2 TArray ProductLanes(const TArray& a, const TArray& b, TLaneCounts& n) {
  return ToArray(Product(FromArray(a), FromArray(b), n));
}

// (1 + 2^-27)(1 + 2^-26 + 2^-51) lies 2^-78 above the midpoint between two
// doubles: rounded directly it goes up, but the extended product is that
// midpoint, which then rounds to even, down.
TEST_F(ExtendedLanes, ProductFollowsExtendedDoubleRounding) {
  const double a = 1 + 0x1p-27, b = 1 + 0x1p-26 + 0x1p-51;
  ASSERT_NE(ExtendedProduct(a, b), a * b);  // the case is real
  TLaneCounts n;
  const TArray got = ProductLanes({a, -a, 2 * a, 1.25}, {b, b, b, 3.0}, n);
  EXPECT_EQ(got[0], ExtendedProduct(a, b));
  EXPECT_EQ(got[1], ExtendedProduct(-a, b));
  EXPECT_EQ(got[2], ExtendedProduct(2 * a, b));
  EXPECT_EQ(got[3], 3.75);
  EXPECT_EQ(n.fallbacks, 3u);
}

Q7_AVX2 TArray FirstOrderLanes(const TArray& b0, const TArray& x, const TArray& b1, const TArray& x1,
                              const TArray& a1, const TArray& y1, TLaneCounts& n) {
  TSectionLanes s{};
  s.b0 = FromArray(b0);
  s.b1 = FromArray(b1);
  s.a1 = FromArray(a1);
  s.x1 = FromArray(x1);
  s.y1 = FromArray(y1);
  return ToArray(FirstOrder(s, FromArray(x), n));
}

Q7_AVX2 TArray SecondOrderLanes(const std::array<TArray, 11>& v, TLaneCounts& n) {
  TSectionLanes s{FromArray(v[0]), FromArray(v[1]), FromArray(v[2]), FromArray(v[3]),
                  FromArray(v[4]), FromArray(v[5]), FromArray(v[6]), FromArray(v[7]),
                  FromArray(v[8]), FromArray(v[9])};
  return ToArray(SecondOrder(s, FromArray(v[10]), n));
}

Q7_AVX2 TArray QuotientLanes(const TArray& a, const TArray& g, TLaneCounts& n) {
  return ToArray(Quotient(FromArray(a), FromArray(g), n));
}

Q7_AVX2 TArray SquareScaledLanes(const TArray& x, const TArray& g, TLaneCounts& n) {
  return ToArray(SquareScaled(FromArray(x), FromArray(g), n));
}

Q7_AVX2 TArray SumOfFourLanes(const std::array<TArray, 4>& v, TLaneCounts& n) {
  return ToArray(SumOfFour(FromArray(v[0]), FromArray(v[1]), FromArray(v[2]), FromArray(v[3]), n));
}

Q7_AVX2 TArray DifferenceLanes(const TArray& a, const TArray& b, TLaneCounts& n) {
  return ToArray(Difference(FromArray(a), FromArray(b), n));
}

// Random operands, with cancellation, equal magnitudes and tiny values
// mixed in; every lane must give the extended result. Among a million
// operations the extended result differs from the correctly rounded one
// often enough to show that the recomputation is what saves them.
TEST_F(ExtendedLanes, EveryOperationMatchesExtendedEvaluation) {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-40, 4);
  auto value = [&] {
    const int kind = static_cast<int>(rng() % 16);
    if (kind == 0) return 0.0;
    if (kind == 1) return std::ldexp(unit(rng), -1060);  // subnormal
    return std::ldexp(unit(rng), expo(rng));
  };
  TLaneCounts n;
  std::uint64_t roundedDifferently = 0;
  for (int round = 0; round < 60000; ++round) {
    TArray a, b, c, d, e, f, g;
    for (std::size_t k = 0; k < 4; ++k) {
      a[k] = value(), b[k] = value(), c[k] = value(), d[k] = value();
      e[k] = value(), f[k] = value();
      g[k] = 0.3 + std::fabs(unit(rng)) * 40;
      // Near cancellation between the first products and the feedback.
      if (rng() % 4 == 0) f[k] = (a[k] * b[k] + c[k] * d[k]) / (e[k] == 0 ? 1 : e[k]);
    }
    const TArray product = ProductLanes(a, b, n);
    const TArray quotient = QuotientLanes(a, g, n);
    const TArray square = SquareScaledLanes(a, g, n);
    const TArray sum = SumOfFourLanes({a, b, c, d}, n);
    const TArray difference = DifferenceLanes(a, b, n);
    const TArray first = FirstOrderLanes(a, b, c, d, e, f, n);
    const TArray second = SecondOrderLanes({a, b, e, c, f, g, d, f, a, c, b}, n);
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(product[k]),
                std::bit_cast<std::uint64_t>(ExtendedProduct(a[k], b[k])));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(quotient[k]),
                std::bit_cast<std::uint64_t>(ExtendedQuotient(a[k], g[k])));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(square[k]),
                std::bit_cast<std::uint64_t>(ExtendedSquareScaled(a[k], g[k])));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(sum[k]),
                std::bit_cast<std::uint64_t>(ExtendedSumOfFour(a[k], b[k], c[k], d[k])));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(difference[k]),
                std::bit_cast<std::uint64_t>(ExtendedDifference(a[k], b[k])));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(first[k]),
                std::bit_cast<std::uint64_t>(ExtendedFirstOrder(a[k], b[k], c[k], d[k], e[k], f[k])))
          << round;
      // Fields b0 a, b1 b, a1 e, b2 c, a2 f, gain g, x1 d, y1 f, x2 a, y2 c; input b.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(second[k]),
                std::bit_cast<std::uint64_t>(ExtendedProduct(
                    g[k], ExtendedSecondOrder(a[k], b[k], b[k], d[k], c[k], a[k], e[k], f[k], f[k], c[k]))))
          << round;
      if (ExtendedProduct(a[k], b[k]) != a[k] * b[k]) ++roundedDifferently;
    }
  }
  EXPECT_GT(roundedDifferently, 10u);
  EXPECT_GT(n.fallbacks, 0u);
}

// Digital silence: every operand a zero of either sign (or a zero against a
// finite value). The results are exact zeros whose signs follow the extended
// evaluation, settled without any recomputation.
TEST_F(ExtendedLanes, SignedZerosSettleWithoutRecomputation) {
  const double values[] = {0.0, -0.0, 0.75, -1.25};
  TLaneCounts n;
  std::uint64_t cases = 0;
  for (unsigned pattern = 0; pattern < 4096; ++pattern) {
    // Six operands, each from the table; the products need a zero factor.
    double v[6];
    for (std::size_t k = 0; k < 6; ++k) v[k] = values[(pattern >> (2 * k)) & 3];
    if ((v[0] != 0 && v[1] != 0) || (v[2] != 0 && v[3] != 0) || (v[4] != 0 && v[5] != 0)) continue;
    ++cases;
    const TArray first = FirstOrderLanes({v[0], v[1], v[0], v[1]}, {v[1], v[0], v[1], v[0]},
                                         {v[2], v[3], v[2], v[3]}, {v[3], v[2], v[3], v[2]},
                                         {v[4], v[5], v[4], v[5]}, {v[5], v[4], v[5], v[4]}, n);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(first[0]),
              std::bit_cast<std::uint64_t>(ExtendedFirstOrder(v[0], v[1], v[2], v[3], v[4], v[5])));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(first[1]),
              std::bit_cast<std::uint64_t>(ExtendedFirstOrder(v[1], v[0], v[3], v[2], v[5], v[4])));
    const TArray product = ProductLanes({v[0], v[1], v[2], v[3]}, {v[1], v[0], v[3], v[2]}, n);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(product[0]), std::bit_cast<std::uint64_t>(ExtendedProduct(v[0], v[1])));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(product[2]), std::bit_cast<std::uint64_t>(ExtendedProduct(v[2], v[3])));
    const TArray sum = SumOfFourLanes({TArray{v[0], v[1], -0.0, 0.0}, TArray{v[1], v[0], -0.0, -0.0},
                                       TArray{-0.0, v[2] * 0, 0.0, -0.0}, TArray{v[3] * 0, -0.0, -0.0, -0.0}},
                                      n);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(sum[2]), std::bit_cast<std::uint64_t>(ExtendedSumOfFour(-0.0, -0.0, 0.0, -0.0)));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(sum[3]), std::bit_cast<std::uint64_t>(ExtendedSumOfFour(0.0, -0.0, -0.0, -0.0)));
  }
  EXPECT_GT(cases, 100u);
  EXPECT_EQ(n.fallbacks, 0u);
}

Q7_AVX2 TArray ClampedDifferenceLanes(const TArray& a, const TArray& b, const TArray& floor,
                                      const TArray& ceiling, TLaneCounts& n) {
  return ToArray(Difference(FromArray(a), FromArray(b), n, FromArray(floor), FromArray(ceiling)));
}

// (1 + 2^-51) - (2^-53 + 2^-70) lies just below the midpoint 1 + 3 2^-53:
// rounded directly it goes down, but the extended difference is that
// midpoint, which rounds to even, up. In range the lane is recomputed; below
// a floor or above a ceiling that the caller clamps to, any of the
// candidates clamps alike, so nothing is recomputed there.
TEST_F(ExtendedLanes, DifferenceOutsideAClampNeedsNoDecision) {
  const double a = 1 + 0x1p-51, b = 0x1p-53 + 0x1p-70;
  ASSERT_NE(ExtendedDifference(a, b), a - b);  // the case is real
  const double inf = std::numeric_limits<double>::infinity();
  TLaneCounts n;
  const TArray got = ClampedDifferenceLanes({a, a, a, -1.0}, {b, b, b, 1e-4}, {-inf, 2.0, -inf, -1.0},
                                            {inf, inf, 0.5, 0.0}, n);
  EXPECT_EQ(got[0], ExtendedDifference(a, b));
  EXPECT_LT(got[1], 2.0);   // clamps to the floor either way
  EXPECT_GT(got[2], 0.5);   // clamps to the ceiling either way
  EXPECT_LT(got[3], -1.0);  // a voltage at rest on its lower limit
  EXPECT_EQ(n.fallbacks, 1u);
}

Q7_AVX2 TArray GainLawLanes(const TArray& v, const TArray& previous, const unsigned moved, TLaneCounts& n) {
  return ToArray(GainLaw(FromArray(v), FromArray(previous), moved, n));
}

// The gain law over the control voltage's whole range on a fine grid, and
// a little beyond it (recomputed there); lanes that did not move keep their
// gain.
TEST_F(ExtendedLanes, GainLawMatchesScalarLaw) {
  TLaneCounts n;
  for (double v = MinControlVoltage; v <= MaxControlVoltage; v += 2.1e-6) {
    const TArray volts = {v, -0.3 * v, v + 1e-3, 1.2 * v};
    const TArray got = GainLawLanes(volts, {7, 7, 7, 7}, 0b1011, n);
    ASSERT_EQ(got[0], TBandControl::GainLaw(volts[0])) << v;
    ASSERT_EQ(got[1], TBandControl::GainLaw(volts[1])) << v;
    ASSERT_EQ(got[2], 7.0);
    ASSERT_EQ(got[3], TBandControl::GainLaw(volts[3])) << v;
  }
  EXPECT_GT(n.fallbacks, 0u);
  EXPECT_LT(n.fallbacks, n.lanes / 10);
}

Q7_AVX2 TArray CurrentLanes(const TArray& rectified, TLaneCounts& n) {
  return ToArray(ElementCurrent(FromArray(rectified), n));
}

// Every band's element over the detector's whole range on a fine grid,
// breakpoints and the threshold included, against the scalar curve.
TEST_F(ExtendedLanes, ElementCurrentMatchesCurves) {
  TLaneCounts n;
  auto check = [&](const double r) {
    const TArray got = CurrentLanes({r, r, r, r}, n);
    for (std::size_t b = 0; b < 4; ++b)
      ASSERT_EQ(got[b], EvaluateCurve(*CurveForType(static_cast<std::int32_t>(b)), r)) << r << " band " << b;
  };
  for (double r = 0; r <= ClipLevel; r += 1.7e-6) check(r);
  for (const double bp : CurveBreakpoints)
    for (const double r : {bp + CurveOffset, std::nextafter(bp + CurveOffset, 0.0),
                           std::nextafter(bp + CurveOffset, 9.0)})
      if (r <= ClipLevel) check(r);
  check(ClipLevel);
  EXPECT_GT(n.fallbacks, 0u);
}

Q7_AVX2 void ChargeLanes(const TArray& current, const TArray& rates, const TArray& caps, TArray& voltage,
                         TArray& step, TLaneCounts& n) {
  TLanes v = FromArray(voltage), st;
  Charge(FromArray(current), ChargeScale(FromArray(rates), FromArray(caps)), rates.data(), caps.data(), v,
         st, n);
  voltage = ToArray(v);
  step = ToArray(st);
}

// The capacitor's charge against the control unit's own, for every band and
// rate, currents over the elements' range and voltages over the loop's.
TEST_F(ExtendedLanes, ChargeMatchesControlUnit) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> volts(MinControlVoltage, MaxControlVoltage);
  std::uniform_real_distribution<double> amps(0.0, 6.4e-4);
  TLaneCounts n;
  for (const std::uint32_t rate : {44100u, 48000u, 96000u, 192000u}) {
    std::array<TBandControl, 4> units;
    for (std::size_t b = 0; b < 4; ++b) {
      units[b].Init();
      units[b].Setup(static_cast<std::int32_t>(b), rate);
    }
    const TArray rates = {units[0].SampleRate, units[1].SampleRate, units[2].SampleRate, units[3].SampleRate};
    const TArray caps = {units[0].Capacitance, units[1].Capacitance, units[2].Capacitance,
                         units[3].Capacitance};
    for (int round = 0; round < 50000; ++round) {
      TArray current, voltage, step;
      for (std::size_t b = 0; b < 4; ++b) {
        current[b] = rng() % 5 == 0 ? 0.0 : amps(rng) * std::ldexp(1.0, -static_cast<int>(rng() % 30));
        voltage[b] = volts(rng);
        units[b].ControlVoltage = voltage[b];
        units[b].ChargeStep = 99.0;
      }
      ChargeLanes(current, rates, caps, voltage, step, n);
      for (std::size_t b = 0; b < 4; ++b) {
        // The unit's charge goes on to discharge; undo that part by
        // comparing before it: charge with the discharge set to zero.
        TBandControl u = units[b];
        u.DischargeStep = 0.0;
        u.MinVoltage = -1e9;
        u.MaxVoltage = 1e9;
        u.Charge(current[b]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(step[b]), std::bit_cast<std::uint64_t>(u.ChargeStep));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(voltage[b]), std::bit_cast<std::uint64_t>(u.ControlVoltage));
      }
    }
  }
  EXPECT_GT(n.fallbacks, 0u);
}

// The eight-lane form of the arithmetic against the four-lane one on each
// half: the same text compiled for the wider register must give the same
// bits and decide (and recompute) the same lanes, for every operation, on
// random operands with zeros, subnormals and cancellation, and on the
// element, gain law and charge over their ranges.
using T8 = std::array<double, 8>;
namespace w = avx512;

Q7_AVX512 T8 To8(const w::TLanes v) {
  T8 a;
  _mm512_storeu_pd(a.data(), v);
  return a;
}
Q7_AVX512 w::TLanes From8(const T8& a) { return _mm512_loadu_pd(a.data()); }
TArray Half(const T8& a, const std::size_t h) { return {a[4 * h], a[4 * h + 1], a[4 * h + 2], a[4 * h + 3]}; }

struct TBothWidths {
  std::array<T8, 12> wide;     // eight-lane results
  std::array<T8, 12> narrow;   // four-lane results, half by half
};

Q7_AVX512 void WideResults(const std::array<T8, 7>& v, const std::uint32_t rate, T8& voltage, TBothWidths& r,
                           TLaneCounts& n) {
  const w::TLanes a = From8(v[0]), b = From8(v[1]), c = From8(v[2]), d = From8(v[3]), e = From8(v[4]),
               f = From8(v[5]), g = From8(v[6]);
  r.wide[0] = To8(w::Product(a, b, n));
  r.wide[1] = To8(w::Quotient(a, g, n));
  r.wide[2] = To8(w::SquareScaled(a, g, n));
  r.wide[3] = To8(w::SumOfFour(a, b, c, d, n));
  r.wide[4] = To8(w::Difference(a, b, n));
  r.wide[5] = To8(w::Difference(a, b, n, c, d));
  w::TSectionLanes first{a, b, e, w::Zero(), w::Zero(), w::Zero(), d, f, w::Zero(), w::Zero()};
  r.wide[6] = To8(w::FirstOrder(first, c, n));
  w::TSectionLanes second{a, b, e, c, f, g, d, f, a, c};
  r.wide[7] = To8(w::SecondOrder(second, b, n));
  r.wide[8] = To8(w::ElementCurrent(w::Abs(g) * w::Splat(1.5 / 40.3), n));
  const w::TLanes volts = w::Abs(a) * w::Splat(6.0) - w::Splat(2.0);
  r.wide[9] = To8(w::GainLaw(volts, b, 0xA7u, n));
  double rates[8], caps[8];
  for (std::size_t k = 0; k < 8; ++k) {
    TBandControl u;
    u.Init();
    u.Setup(static_cast<std::int32_t>(k % 4), rate);
    rates[k] = u.SampleRate;
    caps[k] = u.Capacitance;
  }
  w::TLanes vol = From8(voltage), step;
  w::Charge(w::Abs(c) * w::Splat(6.4e-4), w::ChargeScale(w::LoadU(rates), w::LoadU(caps)), rates, caps, vol, step, n);
  r.wide[10] = To8(vol);
  r.wide[11] = To8(step);
}

// The same eight lanes in two AVX2 registers (avx2pair), as the AVX2 kernel
// runs two channels' loops.
namespace p = avx2pair;

Q7_AVX2 p::TLanes FromPair(const T8& a) { return p::LoadU(a.data()); }
Q7_AVX2 T8 ToPair(const p::TLanes x) {
  alignas(32) T8 a;
  p::Store(a.data(), x);
  return a;
}

Q7_AVX2 void PairResults(const std::array<T8, 7>& v, const std::uint32_t rate, T8& voltage, TBothWidths& r,
                         TLaneCounts& n) {
  const p::TLanes a = FromPair(v[0]), b = FromPair(v[1]), c = FromPair(v[2]), d = FromPair(v[3]),
                  e = FromPair(v[4]), f = FromPair(v[5]), g = FromPair(v[6]);
  r.wide[0] = ToPair(p::Product(a, b, n));
  r.wide[1] = ToPair(p::Quotient(a, g, n));
  r.wide[2] = ToPair(p::SquareScaled(a, g, n));
  r.wide[3] = ToPair(p::SumOfFour(a, b, c, d, n));
  r.wide[4] = ToPair(p::Difference(a, b, n));
  r.wide[5] = ToPair(p::Difference(a, b, n, c, d));
  p::TSectionLanes first{a, b, e, p::Zero(), p::Zero(), p::Zero(), d, f, p::Zero(), p::Zero()};
  r.wide[6] = ToPair(p::FirstOrder(first, c, n));
  p::TSectionLanes second{a, b, e, c, f, g, d, f, a, c};
  r.wide[7] = ToPair(p::SecondOrder(second, b, n));
  r.wide[8] = ToPair(p::ElementCurrent(p::Abs(g) * p::Splat(1.5 / 40.3), n));
  const p::TLanes volts = p::Abs(a) * p::Splat(6.0) - p::Splat(2.0);
  r.wide[9] = ToPair(p::GainLaw(volts, b, 0xA7u, n));
  double rates[8], caps[8];
  for (std::size_t k = 0; k < 8; ++k) {
    TBandControl u;
    u.Init();
    u.Setup(static_cast<std::int32_t>(k % 4), rate);
    rates[k] = u.SampleRate;
    caps[k] = u.Capacitance;
  }
  p::TLanes vol = FromPair(voltage), step;
  p::Charge(p::Abs(c) * p::Splat(6.4e-4), p::ChargeScale(p::LoadU(rates), p::LoadU(caps)), rates, caps, vol, step,
            n);
  r.wide[10] = ToPair(vol);
  r.wide[11] = ToPair(step);
}

Q7_AVX2 void NarrowResults(const std::array<T8, 7>& v, const std::uint32_t rate, const T8& voltage,
                           TBothWidths& r, TLaneCounts& n) {
  for (std::size_t h = 0; h < 2; ++h) {
    const TLanes a = FromArray(Half(v[0], h)), b = FromArray(Half(v[1], h)), c = FromArray(Half(v[2], h)),
                 d = FromArray(Half(v[3], h)), e = FromArray(Half(v[4], h)), f = FromArray(Half(v[5], h)),
                 g = FromArray(Half(v[6], h));
    auto put = [&](const std::size_t i, const TArray& t) {
      std::copy(t.begin(), t.end(), r.narrow[i].begin() + 4 * h);
    };
    put(0, ToArray(Product(a, b, n)));
    put(1, ToArray(Quotient(a, g, n)));
    put(2, ToArray(SquareScaled(a, g, n)));
    put(3, ToArray(SumOfFour(a, b, c, d, n)));
    put(4, ToArray(Difference(a, b, n)));
    put(5, ToArray(Difference(a, b, n, c, d)));
    TSectionLanes first{a, b, e, Zero(), Zero(), Zero(), d, f, Zero(), Zero()};
    put(6, ToArray(FirstOrder(first, c, n)));
    TSectionLanes second{a, b, e, c, f, g, d, f, a, c};
    put(7, ToArray(SecondOrder(second, b, n)));
    put(8, ToArray(ElementCurrent(_mm256_mul_pd(Abs(g), Splat(1.5 / 40.3)), n)));
    const TLanes volts = _mm256_sub_pd(_mm256_mul_pd(Abs(a), Splat(6.0)), Splat(2.0));
    put(9, ToArray(GainLaw(volts, b, (0xA7u >> (4 * h)) & 0xFu, n)));
    double rates[4], caps[4];
    for (std::size_t k = 0; k < 4; ++k) {
      TBandControl u;
      u.Init();
      u.Setup(static_cast<std::int32_t>(k), rate);
      rates[k] = u.SampleRate;
      caps[k] = u.Capacitance;
    }
    TLanes vol = FromArray(Half(voltage, h)), step;
    Charge(_mm256_mul_pd(Abs(c), Splat(6.4e-4)), ChargeScale(LoadU(rates), LoadU(caps)), rates, caps, vol,
           step, n);
    put(10, ToArray(vol));
    put(11, ToArray(step));
  }
}

// Eight lanes, by `wide`, against four, half by half, on random operands.
using TWideResults = void (*)(const std::array<T8, 7>&, std::uint32_t, T8&, TBothWidths&, TLaneCounts&);

void ExpectWidthsDecideAlike(const TWideResults wideResults) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-40, 4);
  auto value = [&] {
    const int kind = static_cast<int>(rng() % 16);
    if (kind == 0) return 0.0;
    if (kind == 1) return std::ldexp(unit(rng), -1060);
    return std::ldexp(unit(rng), expo(rng));
  };
  const std::uint32_t rates[] = {44100, 48000, 96000, 192000};
  TLaneCounts wide, narrow;
  for (int round = 0; round < 20000; ++round) {
    std::array<T8, 7> v;
    for (auto& x : v)
      for (double& y : x) y = value();
    for (std::size_t k = 0; k < 8; ++k) {
      v[6][k] = 0.3 + std::fabs(unit(rng)) * 40;
      if (rng() % 4 == 0) v[5][k] = (v[0][k] * v[1][k] + v[2][k] * v[3][k]) / (v[4][k] == 0 ? 1 : v[4][k]);
    }
    T8 voltage;
    for (double& x : voltage) x = MinControlVoltage + std::fabs(unit(rng)) * (MaxControlVoltage - MinControlVoltage);
    TBothWidths r;
    const std::uint32_t rate = rates[round % 4];
    wideResults(v, rate, voltage, r, wide);
    NarrowResults(v, rate, voltage, r, narrow);
    for (std::size_t op = 0; op < r.wide.size(); ++op)
      for (std::size_t k = 0; k < 8; ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(r.wide[op][k]), std::bit_cast<std::uint64_t>(r.narrow[op][k]))
            << "operation " << op << " lane " << k << " round " << round;
  }
  EXPECT_EQ(wide.lanes, narrow.lanes);
  EXPECT_EQ(wide.fallbacks, narrow.fallbacks);
  EXPECT_GT(wide.fallbacks, 0u);
}

TEST_F(ExtendedLanes, BothWidthsDecideAlike) {
  if (!KernelSupported(TKernel::Avx512)) GTEST_SKIP() << "this processor lacks AVX-512";
  ExpectWidthsDecideAlike(&WideResults);
}

TEST_F(ExtendedLanes, RegisterPairDecidesAsOneRegister) {
  ExpectWidthsDecideAlike(&PairResults);
}

}  // namespace
}  // namespace q7
