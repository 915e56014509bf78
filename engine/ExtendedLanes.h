#pragma once

#include <cstdint>

#include "DoubleDouble.h"
#include "Extended.h"
#include "Pow10.h"
#include "bandcontrol.h"

// The engine's extended-precision expressions on four lanes: each formed as
// a double-double, rounded to double where RoundsTo can decide the double
// that the extended evaluation gives, and recomputed with the extended
// expression of Extended.h in the lanes it cannot. AVX2 + FMA code only.
//
// Bounds, with v = 2^-64 (the extended unit roundoff) and u = 2^-53:
// an extended evaluation of k operations whose operands and partial results
// are bounded by M lies within (k + small) v M of the exact value; the
// double-double lies within about 2^-100 M of it. Each step states its
// own figures next to its decision.

namespace q7::lanes {

using namespace dd;

// The state of four filter sections, one per lane.
struct TSectionLanes {
  TLanes b0, b1, a1, b2, a2, gain;
  TLanes x1, y1, x2, y2;
};

struct TLaneCounts {
  std::uint64_t lanes = 0;
  std::uint64_t fallbacks = 0;

};

// The recomputations, kept out of line: they run for well under one lane in
// a hundred.

template <typename F>
Q7_AVX2 __attribute__((noinline)) TLanes Recompute(const TLanes fast, const unsigned undecided, F exact) {
  alignas(32) double r[4];
  _mm256_store_pd(r, fast);
  for (std::size_t k = 0; k < 4; ++k)
    if (undecided & (1u << k)) r[k] = exact(k);
  return _mm256_load_pd(r);
}

struct TLaneArray {
  alignas(32) double v[4];
  Q7_AVX2 explicit TLaneArray(const TLanes l) { _mm256_store_pd(v, l); }
  double operator[](const std::size_t k) const { return v[k]; }
};

Q7_AVX2 inline TLanes IsZero(const TLanes a) { return _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_EQ_OQ); }

// Lanes where p = RN(a b) is an exact zero: a zero factor and a product that
// is not a NaN (0 times infinity).
Q7_AVX2 inline TLanes ZeroProduct(const TLanes a, const TLanes b, const TLanes p) {
  return _mm256_and_pd(IsZero(p), _mm256_or_pd(IsZero(a), IsZero(b)));
}

// Settles the lanes the bound left undecided. Where every operation of the
// expression has exact zeros for operands (digital silence), the value formed
// in double in the extended evaluation's order is the extended result: no
// rounding happens, and signed zeros follow the same rules in both formats.
// The other undecided lanes are recomputed in extended precision and counted.
template <typename F>
Q7_AVX2 inline TLanes Settle(const TLanes fast, const unsigned undecided, const TLanes zero,
                             const TLanes naive, TLaneCounts& n, F exact) {
  const TLanes settled = _mm256_blendv_pd(fast, naive, zero);
  const unsigned remaining = undecided & ~static_cast<unsigned>(_mm256_movemask_pd(zero));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(remaining));
  return remaining ? Recompute(settled, remaining, exact) : settled;
}

// RN64(a * b) rounded to double. The product is exact as p + e; the extended
// product lies within v |ab| <= v |p| (1 + u) < 0x1.01p-64 |p| of it.
Q7_AVX2 inline TLanes Product(const TLanes a, const TLanes b, TLaneCounts& n) {
  TLanes p, e;
  TwoProd(a, b, p, e);
  const unsigned undecided = Undecided(RoundsTo(p, e, Abs(p), 0x1.01p-64));
  n.lanes += 4;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b);
    return Settle(p, undecided, ZeroProduct(a, b, p), p, n,
                  [&](std::size_t k) { return ExtendedProduct(av[k], bv[k]); });
  }
  return p;
}

// RN64(a / g) rounded to double. q = RN(a / g); the remainder r = a - q g is
// exact with FMA (Bohlender, Walter, Kornerup, Matula 1991) when neither a
// nor q is tiny, so a / g = q + r / g with |r / g| <= u |q|, and r / g is
// formed within u^2 |q|. The extended quotient lies within v |a / g| <=
// v |q| (1 + u) of the exact one. Together below v |q| (1 + u + 2^-42)
// < 0x1.01p-64 |q|.
Q7_AVX2 inline TLanes Quotient(const TLanes a, const TLanes g, TLaneCounts& n) {
  const TLanes q = _mm256_div_pd(a, g);
  const TLanes r = _mm256_fnmadd_pd(q, g, a);
  const TLanes lo = _mm256_div_pd(r, g);
  const TLanes aInRange = _mm256_and_pd(_mm256_cmp_pd(Abs(a), Splat(kTiny), _CMP_GE_OQ),
                                        _mm256_cmp_pd(Abs(a), Splat(kHuge), _CMP_LT_OQ));
  const unsigned undecided = Undecided(_mm256_and_pd(aInRange, RoundsTo(q, lo, Abs(q), 0x1.01p-64)));
  n.lanes += 4;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), gv(g);
    return Settle(q, undecided, _mm256_and_pd(IsZero(a), IsZero(q)), q, n,
                  [&](std::size_t k) { return ExtendedQuotient(av[k], gv[k]); });
  }
  return q;
}

// RN64(a - b) rounded to double. TwoSum gives the difference exactly; the
// extended difference lies within v |a - b| <= v (|a| + |b|) of it, and
// |a| + |b| <= RN(|a| + |b|) (1 + u): below 0x1.01p-64 m.
Q7_AVX2 inline TLanes Difference(const TLanes a, const TLanes b, TLaneCounts& n) {
  TLanes s, e;
  TwoSum(a, Negate(b), s, e);
  const unsigned undecided =
      Undecided(RoundsTo(s, e, _mm256_add_pd(Abs(a), Abs(b)), 0x1.01p-64));
  n.lanes += 4;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b);
    return Settle(s, undecided, _mm256_and_pd(IsZero(a), IsZero(b)), _mm256_sub_pd(a, b), n,
                  [&](std::size_t k) { return ExtendedDifference(av[k], bv[k]); });
  }
  return s;
}

// RN64(RN64(x g) g) rounded to double. x g = h1 + l1 exactly, h1 g = h2 + l2
// exactly, so x g g = h2 + l2 + l1 g; t = RN(l1 g + l2) errs by at most
// u |l1 g + l2| <= 2^-104.9 |h2|. The two extended roundings err by at most
// v |x g g| (2 + v), and |x g g| <= |h2| (1 + 2u + u^2). Together below
// 2.0001 v |h2| < 0x1.04p-63 |h2|.
Q7_AVX2 inline TLanes SquareScaled(const TLanes x, const TLanes g, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, hi, lo;
  TwoProd(x, g, h1, l1);
  TwoProd(h1, g, h2, l2);
  const TLanes t = _mm256_fmadd_pd(l1, g, l2);
  FastTwoSum(h2, t, hi, lo);  // |t| <= 2^-51 |h2|, or both are zero
  const unsigned undecided = Undecided(RoundsTo(hi, lo, Abs(h2), 0x1.04p-63));
  n.lanes += 4;
  if (undecided) [[unlikely]] {
    const TLaneArray xv(x), gv(g);
    const TLanes naive = _mm256_mul_pd(_mm256_mul_pd(x, g), g);
    return Settle(hi, undecided, _mm256_and_pd(IsZero(x), IsZero(naive)), naive, n,
                  [&](std::size_t k) { return ExtendedSquareScaled(xv[k], gv[k]); });
  }
  return hi;
}

// RN64(RN64(RN64(a + b) + c) + d) rounded to double. Three TwoSums leave the
// sum exactly as s3 + e1 + e2 + e3, each |ek| <= u M with M = |a|+|b|+|c|+|d|
// (1 + small); adding the errors costs at most 2 u (3 u M). The extended sum
// errs by at most v (|a+b| + |a+b+c| + |a+b+c+d|) (1 + 3v) <= 3.0001 v M,
// and M <= m (1 + u)^2 for m computed in double. Together below 3.125 v m
// = 0x1.9p-63 m.
Q7_AVX2 inline TLanes SumOfFour(const TLanes a, const TLanes b, const TLanes c, const TLanes d,
                                TLaneCounts& n) {
  TLanes s1, e1, s2, e2, s3, e3, hi, lo;
  TwoSum(a, b, s1, e1);
  TwoSum(s1, c, s2, e2);
  TwoSum(s2, d, s3, e3);
  TwoSum(s3, _mm256_add_pd(_mm256_add_pd(e1, e2), e3), hi, lo);
  const TLanes m = _mm256_add_pd(_mm256_add_pd(Abs(a), Abs(b)), _mm256_add_pd(Abs(c), Abs(d)));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1.9p-63));
  n.lanes += 4;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b), cv(c), dv(d);
    const TLanes zero =
        _mm256_and_pd(_mm256_and_pd(IsZero(a), IsZero(b)), _mm256_and_pd(IsZero(c), IsZero(d)));
    const TLanes naive = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a, b), c), d);
    return Settle(hi, undecided, zero, naive, n,
                  [&](std::size_t k) { return ExtendedSumOfFour(av[k], bv[k], cv[k], dv[k]); });
  }
  return hi;
}

// First-order step: RN64(RN64(RN64(b0 x) + RN64(b1 x1)) - RN64(a1 y1)),
// rounded to double.
//
// The three products are exact as hk + lk. Two TwoSums leave the exact value
// as s2 + (l1 + l2 - l3 + e1 + e2); those five terms are bounded by 3 u M
// (1 + small) with M = |p1| + |p2| + |p3|, so their four additions err by at
// most 12 u^2 M < 2^-102 M. The extended evaluation rounds five times: the
// products by v |pk| each, the sum by v |p1 + p2| (1 + v), the difference by
// v M (1 + v)^2; at most 3.0001 v M from the exact value. Together below
// 3.0002 v M, and M <= m (1 + u)^3 for m computed in double: below 3.125 v m
// = 0x1.9p-63 m.
//
// The last sum is a FastTwoSum. Should the exponent of s2 be below that of
// the tail, |s2 + tail| < 3 |tail| <= 9.1 u M, so HalfUlp(hi) < 2^-102 M lies
// far below the bound and RoundsTo cannot decide the lane whatever lo is:
// it is recomputed. Otherwise FastTwoSum is exact.
Q7_AVX2 inline TLanes FirstOrder(TSectionLanes& s, const TLanes x, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, h3, l3, s1, e1, s2, e2, hi, lo;
  TwoProd(s.b0, x, h1, l1);
  TwoProd(s.b1, s.x1, h2, l2);
  TwoProd(s.a1, s.y1, h3, l3);
  TwoSum(h1, h2, s1, e1);
  TwoSum(s1, Negate(h3), s2, e2);
  const TLanes tail =
      _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(l1, l2), l3), _mm256_add_pd(e1, e2));
  FastTwoSum(s2, tail, hi, lo);
  const TLanes m = _mm256_add_pd(_mm256_add_pd(Abs(h1), Abs(h2)), Abs(h3));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1.9p-63));
  n.lanes += 4;
  TLanes y = hi;
  if (undecided) [[unlikely]] {
    const TLaneArray b0(s.b0), xv(x), b1(s.b1), x1(s.x1), a1(s.a1), y1(s.y1);
    const TLanes zero = _mm256_and_pd(
        _mm256_and_pd(ZeroProduct(s.b0, x, h1), ZeroProduct(s.b1, s.x1, h2)), ZeroProduct(s.a1, s.y1, h3));
    y = Settle(hi, undecided, zero, _mm256_sub_pd(_mm256_add_pd(h1, h2), h3), n, [&](std::size_t k) {
      return ExtendedFirstOrder(b0[k], xv[k], b1[k], x1[k], a1[k], y1[k]);
    });
  }
  s.x1 = x;
  s.y1 = y;
  return y;
}

// Second-order step: the five products summed in order (+, +, -, -), each
// extended operation rounded, rounded to double; then Gain times that.
//
// As for the first order with five products: the tail has nine terms bounded
// by 5 u M (1 + small), its eight additions err by at most 40 u^2 M
// < 2^-100 M; the extended evaluation rounds nine times, by v times M (the
// products) plus four partial sums each at most M (1 + v)^4: 5.0001 v M.
// With M <= m (1 + u)^5: below 5.25 v m = 0x1.5p-62 m. The last sum is a
// FastTwoSum, for the same reason as in the first order.
Q7_AVX2 inline TLanes SecondOrder(TSectionLanes& s, const TLanes x, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, h3, l3, h4, l4, h5, l5;
  TwoProd(s.b0, x, h1, l1);
  TwoProd(s.b1, s.x1, h2, l2);
  TwoProd(s.b2, s.x2, h3, l3);
  TwoProd(s.a1, s.y1, h4, l4);
  TwoProd(s.a2, s.y2, h5, l5);
  TLanes s1, e1, s2, e2, s3, e3, s4, e4, hi, lo;
  TwoSum(h1, h2, s1, e1);
  TwoSum(s1, h3, s2, e2);
  TwoSum(s2, Negate(h4), s3, e3);
  TwoSum(s3, Negate(h5), s4, e4);
  const TLanes products =
      _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(l1, l2), l3), l4), l5);
  const TLanes sums = _mm256_add_pd(_mm256_add_pd(e1, e2), _mm256_add_pd(e3, e4));
  FastTwoSum(s4, _mm256_add_pd(products, sums), hi, lo);
  const TLanes m = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(Abs(h1), Abs(h2)), _mm256_add_pd(Abs(h3), Abs(h4))), Abs(h5));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1.5p-62));
  n.lanes += 4;
  TLanes y = hi;
  if (undecided) [[unlikely]] {
    const TLaneArray b0(s.b0), xv(x), b1(s.b1), x1(s.x1), b2(s.b2), x2(s.x2), a1(s.a1), y1(s.y1),
        a2(s.a2), y2(s.y2);
    const TLanes zero = _mm256_and_pd(
        _mm256_and_pd(_mm256_and_pd(ZeroProduct(s.b0, x, h1), ZeroProduct(s.b1, s.x1, h2)),
                      _mm256_and_pd(ZeroProduct(s.b2, s.x2, h3), ZeroProduct(s.a1, s.y1, h4))),
        ZeroProduct(s.a2, s.y2, h5));
    const TLanes naive =
        _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(h1, h2), h3), h4), h5);
    y = Settle(hi, undecided, zero, naive, n, [&](std::size_t k) {
      return ExtendedSecondOrder(b0[k], xv[k], b1[k], x1[k], b2[k], x2[k], a1[k], y1[k], a2[k], y2[k]);
    });
  }
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return Product(s.gain, y, n);
}

// The gain law 10^(-V / VoltsPerDecade) in the lanes set in `moved`; the
// other lanes keep `gain`. The scalar law rounds to double the library's
// extended power exp10l(x) of the extended quotient x = RN64(Q), Q = -V /
// VoltsPerDecade. Here:
//
// - Q = qh + ql within 2^-104 |Q|: -V times 1 / VoltsPerDecade, held as a
//   double-double, with TwoProd for the leading part (no division on the
//   loop's critical path).
// - Q = n log10(2)/128 + r with |r| <= log10(2)/256 (1 + small); n log10(2)/128
//   in two parts whose first has 40 bits, so qh - n StepHi is exact
//   (Sterbenz); r = rh + rl within 2^-92, with |rl| <= u |rh|.
// - 10^r = exp(w), w = r ln 10 = wh + wl (ln 10 as a double-double),
//   |w| < 2^-8.5; exp(w) = 1 + wh + q with q = wl + wh wl + wh^2 (1/2 + wh/6
//   + wh^2/24 + wh^3/120 + wh^4/720): the dropped terms are below 2^-72, the
//   rounding of q below 2^-69.
// - 2^(n/128) from the extended table as a double-double, within 2^-65.
// - y = T (1 + wh + q) = yh + yl with two FastTwoSums (|T| > |T wh|).
//
// So yh + yl is within 2^-64.4 |y| of 10^Q. The extended argument moves the
// power by at most ln 10 |Q| 2^-64 <= 1.85 2^-63 |y| (|Q| <= 1.6 in the
// gain law's range), and the library's extended power is within 3 units of
// the last extended place of 10^x, 2^-63 |y| each (an allowance, not a
// proof: measured against quadruple precision it errs by at most 1.4 units,
// see Pow10_test; Pow10's own fast path relies on the same). Together below 5.3 2^-63
// |y| < 2^-60 |yh|: the decision's scale. Lanes outside the table's range
// are recomputed, as are the undecided ones.
Q7_AVX2 inline TLanes GainLaw(const TLanes voltage, const TLanes gain, const unsigned moved,
                              TLaneCounts& n) {
  using namespace pow10_detail;
  static_assert(VoltsPerDecade == 3.64);
  const TLanes minusV = Negate(voltage);
  TLanes qh, ql;
  TwoProd(minusV, Splat(0x1.1951951951951p-2), qh, ql);  // 1 / 3.64 = hi + lo
  ql = _mm256_fmadd_pd(minusV, Splat(0x1.a746c3311f60cp-56), ql);
  const TLanes inTable = _mm256_and_pd(_mm256_cmp_pd(qh, Splat(-0.6), _CMP_GT_OQ),
                                       _mm256_cmp_pd(qh, Splat(1.8), _CMP_LT_OQ));
  // n = round(qh 128 / log10(2)) by the add-and-subtract trick; lanes
  // outside the table take n = 0 so the look-up stays inside it.
  const TLanes shifter = Splat(0x1.8p52);
  const TLanes shifted = _mm256_add_pd(_mm256_and_pd(inTable, _mm256_mul_pd(qh, Splat(kInverseStep))), shifter);
  const TLanes nd = _mm256_sub_pd(shifted, shifter);
  const __m256i index = _mm256_sub_epi64(
      _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(shifter)),
      _mm256_set1_epi64x(kTableFirst));
  // r = (qh - n StepHi) + (ql - n StepLo); the first part is exact, the
  // second, up to 2^-39, is folded in so that |rl| <= u |rh|.
  TLanes rh, rl;
  TwoSum(_mm256_fnmadd_pd(nd, Splat(kStepHi), qh), _mm256_fnmadd_pd(nd, Splat(kStepLo), ql), rh, rl);
  TLanes wh, we;
  TwoProd(rh, Splat(0x1.26bb1bbb55516p+1), wh, we);
  const TLanes wl = _mm256_fmadd_pd(rl, Splat(0x1.26bb1bbb55516p+1),
                                    _mm256_fmadd_pd(rh, Splat(-0x1.f48ad494ea3e9p-53), we));
  // Estrin's scheme: two short chains instead of one long one.
  const TLanes w2 = _mm256_mul_pd(wh, wh);
  const TLanes upper = _mm256_fmadd_pd(w2, Splat(1.0 / 720),
                                       _mm256_fmadd_pd(wh, Splat(1.0 / 120), Splat(1.0 / 24)));
  const TLanes c = _mm256_fmadd_pd(w2, upper, _mm256_fmadd_pd(wh, Splat(1.0 / 6), Splat(0.5)));
  const TLanes q = _mm256_fmadd_pd(w2, c, _mm256_fmadd_pd(wh, wl, wl));
  const TExp2Pairs& table = Exp2Pairs();
  const TLanes th = _mm256_i64gather_pd(table.hi, index, 8);
  const TLanes tl = _mm256_i64gather_pd(table.lo, index, 8);
  TLanes a, ae, yh, t, hi, lo;
  TwoProd(th, wh, a, ae);
  const TLanes low = _mm256_add_pd(_mm256_fmadd_pd(th, q, ae),
                                   _mm256_fmadd_pd(tl, _mm256_add_pd(wh, q), tl));
  FastTwoSum(th, a, yh, t);
  FastTwoSum(yh, _mm256_add_pd(t, low), hi, lo);
  const unsigned undecided =
      Undecided(_mm256_and_pd(inTable, RoundsTo(hi, lo, Abs(hi), 0x1p-60))) & moved;
  n.lanes += static_cast<unsigned>(__builtin_popcount(moved));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  const TLanes movedMask = _mm256_castsi256_pd(_mm256_cmpgt_epi64(
      _mm256_and_si256(_mm256_set1_epi64x(moved), _mm256_set_epi64x(8, 4, 2, 1)), _mm256_setzero_si256()));
  TLanes result = _mm256_blendv_pd(gain, hi, movedMask);
  if (undecided) [[unlikely]] {
    const TLaneArray v(voltage);
    result = Recompute(result, undecided, [&](std::size_t k) { return TBandControl::GainLaw(v[k]); });
  }
  return result;
}

// The control elements of bands A to D (curve types 0 to 3) side by side:
// each table, and the extended difference of neighbouring entries as a
// double-double (exact: 64 bits fit in two doubles). Built once.
struct TCurveLaneTables {
  double value[4 * 18];
  double stepHi[4 * 18];
  double stepLo[4 * 18];
};

inline const TCurveLaneTables& CurveLaneTables() {
  static const TCurveLaneTables tables = [] {
    TCurveLaneTables t{};
    for (std::size_t b = 0; b < 4; ++b) {
      const TCurveTable& curve = *CurveForType(static_cast<std::int32_t>(b));
      for (std::size_t i = 0; i < 18; ++i) {
        t.value[18 * b + i] = curve[i];
        if (i + 1 < 18) {
          const long double step = static_cast<long double>(curve[i + 1]) - curve[i];
          t.stepHi[18 * b + i] = static_cast<double>(step);
          t.stepLo[18 * b + i] = static_cast<double>(step - t.stepHi[18 * b + i]);
        }
      }
    }
    return t;
  }();
  return tables;
}

// The element's current (EvaluateCurve) of bands A to D at the rectified
// voltages, 0 where no current flows.
//
// x = RN64(rectified - offset) rounded, by Difference. The segment index i
// counts the breakpoints below x; x never exceeds ClipLevel - offset, so
// breakpoints beyond 1.5 V cannot count. From i = 7 on the current is T[i]
// as it stands. Below, T[i] + RN64(RN64(10 RN64(x - bp[i])) RN64(T[i+1] -
// T[i])) in extended precision:
// - x - bp[i] is exact in double (Sterbenz: bp[i] < x <= bp[i+1] <= 2 bp[i],
//   or bp[0] = 0), 10 (x - bp[i]) is exact as a double-double (57 bits, so
//   its extended rounding is exact too), the table difference d is exact;
// - the product P = 10 (x - bp[i]) d is formed within 2^-104 |P|; the
//   extended product and sum err by at most v |P| + v |T + P| (1 + v);
// - all terms are positive (the curves rise below 0.7 V), so with m =
//   RN(T[i] + Ph) the distance is below 2.0001 v m < 0x1.04p-63 m.
Q7_AVX2 inline TLanes ElementCurrent(const TLanes rectified, TLaneCounts& n) {
  static_assert(ClipLevel - CurveOffset < 2.0);
  const TLanes x = Difference(rectified, Splat(CurveOffset), n);
  // Each mask is -1 where x lies above; summed as a tree, the count sits on
  // the loop's critical path.
  __m256i above[14];
  for (std::size_t k = 0; k < 14; ++k)
    above[k] = _mm256_castpd_si256(_mm256_cmp_pd(x, Splat(CurveBreakpoints[k + 1]), _CMP_GT_OQ));
  for (std::size_t width = 14; width > 1;) {
    std::size_t half = width / 2;
    for (std::size_t k = 0; k < half; ++k) above[k] = _mm256_add_epi64(above[2 * k], above[2 * k + 1]);
    if (width % 2) above[half++] = above[width - 1];
    width = half;
  }
  const __m256i count = _mm256_sub_epi64(_mm256_setzero_si256(), above[0]);
  const __m256i index = _mm256_add_epi64(count, _mm256_set_epi64x(54, 36, 18, 0));
  const TCurveLaneTables& tables = CurveLaneTables();
  const TLanes t = _mm256_i64gather_pd(tables.value, index, 8);
  const TLanes dh = _mm256_i64gather_pd(tables.stepHi, index, 8);
  const TLanes dl = _mm256_i64gather_pd(tables.stepLo, index, 8);
  const TLanes below = _mm256_i64gather_pd(CurveBreakpoints.data(), count, 8);
  TLanes h3, l3, ph, pe, s, e, hi, lo;
  TwoProd(Splat(10.0), _mm256_sub_pd(x, below), h3, l3);
  TwoProd(h3, dh, ph, pe);
  const TLanes pl = _mm256_fmadd_pd(l3, dh, _mm256_fmadd_pd(h3, dl, pe));
  TwoSum(t, ph, s, e);
  FastTwoSum(s, _mm256_add_pd(e, pl), hi, lo);
  const TLanes conducting = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);
  const TLanes interpolated =
      _mm256_and_pd(conducting, _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(7), count)));
  const unsigned interpolating = static_cast<unsigned>(_mm256_movemask_pd(interpolated));
  const unsigned undecided =
      Undecided(RoundsTo(hi, lo, _mm256_add_pd(t, ph), 0x1.04p-63)) & interpolating;
  n.lanes += static_cast<unsigned>(__builtin_popcount(interpolating));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes current = _mm256_and_pd(conducting, _mm256_blendv_pd(t, hi, interpolated));
  if (undecided) [[unlikely]] {
    const TLaneArray r(rectified);
    current = Recompute(current, undecided, [&](std::size_t k) {
      return EvaluateCurve(*CurveForType(static_cast<std::int32_t>(k)), r[k]);
    });
  }
  return current;
}

// 1 / (rate C) per band as a double-double within 2^-104: rate C = ph + pl
// exactly, ih = RN(1 / ph) with the exact remainder 1 - ih ph.
struct TChargeScale {
  TLanes hi, lo;
};

Q7_AVX2 inline TChargeScale ChargeScale(const TLanes rate, const TLanes capacitance) {
  TLanes ph, pl;
  TwoProd(rate, capacitance, ph, pl);
  const TLanes ih = _mm256_div_pd(Splat(1.0), ph);
  const TLanes remainder = _mm256_fnmadd_pd(ih, pl, _mm256_fnmadd_pd(ih, ph, Splat(1.0)));
  return {ih, _mm256_mul_pd(remainder, ih)};
}

// The capacitor's charge: where the current is not 0, ChargeStep =
// RN64(RN64(I / rate) / C) rounded (ExtendedChargeStep) and V = V +
// ChargeStep in extended precision (ExtendedSum); elsewhere ChargeStep = 0
// and V stays. I / (rate C) is formed as a double-double within 2^-103 of
// it; the two extended quotients err by at most (2v + v^2) of it: below
// 0x1.04p-63 |qh|. Rates and capacitances come per lane for the
// recomputation.
Q7_AVX2 inline void Charge(const TLanes current, const TChargeScale& scale, const double* rates,
                           const double* capacitances, TLanes& voltage, TLanes& chargeStep,
                           TLaneCounts& n) {
  const TLanes flowing = _mm256_cmp_pd(current, _mm256_setzero_pd(), _CMP_NEQ_UQ);
  const unsigned lanes = static_cast<unsigned>(_mm256_movemask_pd(flowing));
  if (!lanes) {
    chargeStep = _mm256_setzero_pd();
    return;
  }
  TLanes qh, ql;
  TwoProd(current, scale.hi, qh, ql);
  ql = _mm256_fmadd_pd(current, scale.lo, ql);
  TLanes hi, lo;
  FastTwoSum(qh, ql, hi, lo);
  unsigned undecided = Undecided(RoundsTo(hi, lo, Abs(qh), 0x1.04p-63)) & lanes;
  n.lanes += static_cast<unsigned>(__builtin_popcount(lanes));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes step = _mm256_and_pd(flowing, hi);
  if (undecided) [[unlikely]] {
    const TLaneArray i(current);
    step = Recompute(step, undecided,
                     [&](std::size_t k) { return ExtendedChargeStep(i[k], rates[k], capacitances[k]); });
  }
  chargeStep = step;
  // V + step; the lanes without current add +0, which changes nothing but a
  // -0 (never a voltage here), and are kept as they were anyway.
  TLanes s, e;
  TwoSum(voltage, step, s, e);
  undecided = Undecided(RoundsTo(s, e, _mm256_add_pd(Abs(voltage), Abs(step)), 0x1.01p-64)) & lanes;
  n.lanes += static_cast<unsigned>(__builtin_popcount(lanes));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes sum = _mm256_blendv_pd(voltage, s, flowing);
  if (undecided) [[unlikely]] {
    const TLaneArray v(voltage), st(step);
    sum = Recompute(sum, undecided, [&](std::size_t k) { return ExtendedSum(v[k], st[k]); });
  }
  voltage = sum;
}

}  // namespace q7::lanes
