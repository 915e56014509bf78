// The engine's extended-precision expressions on the lanes of one register:
// each formed as a double-double, rounded to double where RoundsTo can
// decide the double that the extended evaluation gives, and recomputed with
// the extended expression of Extended.h in the lanes it cannot. Lane k holds
// band k mod 4.
//
// Compiled once per target (LanesAvx2.h, LanesAvx2Pair.h, LanesAvx512.h); no
// include guard.
// Expects from its includer:
// - Q7_TARGET, the target's name (avx2, avx2pair or avx512), defined before it;
// and takes from LaneOps.h (LanePairOps.h for avx2pair), in namespace
// q7::Q7_TARGET, the target's lane type TLanes, its mask TMask, its index
// TIndex, its width kWidth and its operations (Load, Store, Gather,
// CountBelow14, Blend ...), and from DoubleDouble-inl.h, for the same target,
// the error-free transformations and RoundsTo. Everything here goes into that
// namespace, each function marked Q7_ATTR.
//
// Bounds, with v = 2^-64 (the extended unit roundoff) and u = 2^-53:
// an extended evaluation of k operations whose operands and partial results
// are bounded by M lies within (k + small) v M of the exact value; the
// double-double lies within about 2^-100 M of it. Each step states its
// own figures next to its decision.

#ifndef Q7_TARGET
#error "ExtendedLanes-inl.h: define Q7_TARGET (avx2, avx2pair or avx512) before including it"
#endif

#include <cstddef>
#include <cstdint>
#include <limits>

#include "CurveLaneTables.h"
#include "DoubleDouble-inl.h"
#include "Extended.h"
#include "LaneOps.h"
#include "Pow10.h"
#include "bandcontrol.h"

namespace q7::Q7_TARGET {

// The state of kWidth filter sections, one per lane.
struct TSectionLanes {
  TLanes b0, b1, a1, b2, a2, gain;
  TLanes x1, y1, x2, y2;
};

// The recomputations, kept out of line: they run for well under one lane in
// a hundred.

template <typename F>
Q7_ATTR __attribute__((noinline)) TLanes Recompute(const TLanes fast, const unsigned undecided, F exact) {
  alignas(64) double r[kWidth];
  Store(r, fast);
  for (std::size_t k = 0; k < kWidth; ++k)
    if (undecided & (1u << k)) r[k] = exact(k);
  return Load(r);
}

struct TLaneArray {
  alignas(64) double v[kWidth];
  Q7_ATTR explicit TLaneArray(const TLanes l) { Store(v, l); }
  double operator[](const std::size_t k) const { return v[k]; }
};

Q7_ATTR inline TMask IsZero(const TLanes a) { return Equal(a, Zero()); }

// Lanes where p = RN(a b) is an exact zero: a zero factor and a product that
// is not a NaN (0 times infinity).
Q7_ATTR inline TMask ZeroProduct(const TLanes a, const TLanes b, const TLanes p) {
  return And(IsZero(p), Or(IsZero(a), IsZero(b)));
}

// Settles the lanes the bound left undecided. Where every operation of the
// expression has exact zeros for operands (digital silence), the value formed
// in double in the extended evaluation's order is the extended result: no
// rounding happens, and signed zeros follow the same rules in both formats.
// The other undecided lanes are recomputed in extended precision and counted.
template <typename F>
Q7_ATTR inline TLanes Settle(const TLanes fast, const unsigned undecided, const TMask zero,
                             const TLanes naive, TLaneCounts& n, F exact) {
  const TLanes settled = Blend(zero, fast, naive);
  const unsigned remaining = undecided & ~Bits(zero);
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(remaining));
  return remaining ? Recompute(settled, remaining, exact) : settled;
}

// RN64(a * b) rounded to double. The product is exact as p + e; the extended
// product lies within v |ab| <= v |p| (1 + u) < 0x1.01p-64 |p| of it.
Q7_ATTR inline TLanes Product(const TLanes a, const TLanes b, TLaneCounts& n) {
  TLanes p, e;
  TwoProd(a, b, p, e);
  const unsigned undecided = Undecided(RoundsTo(p, e, Abs(p), 0x1.01p-64));
  n.lanes += kWidth;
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
Q7_ATTR inline TLanes Quotient(const TLanes a, const TLanes g, TLaneCounts& n) {
  const TLanes q = a / g;
  const TLanes r = Fnma(q, g, a);
  const TLanes lo = r / g;
  const TMask aInRange = And(AtLeast(Abs(a), Splat(kTiny)), Less(Abs(a), Splat(kHuge)));
  const unsigned undecided = Undecided(And(aInRange, RoundsTo(q, lo, Abs(q), 0x1.01p-64)));
  n.lanes += kWidth;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), gv(g);
    return Settle(q, undecided, And(IsZero(a), IsZero(q)), q, n,
                  [&](std::size_t k) { return ExtendedQuotient(av[k], gv[k]); });
  }
  return q;
}

// RN64(a - b) rounded to double. TwoSum gives the difference exactly as
// s + e; the extended difference lies within v |a - b| <= v |s| (1 + u)
// < 0x1.01p-64 |s| of it (one rounding, and the extended range holds every
// difference of doubles without underflow).
//
// A caller that only asks whether the result lies below `floor` or above
// `ceiling` there (a clamp, a threshold) may pass them: where s < floor the
// result, within one ulp of s, is at most floor, and above ceiling at least
// ceiling, so those lanes keep s undecided and uncounted. A voltage at rest
// on its lower limit thus never waits for a recomputation.
Q7_ATTR inline TLanes Difference(const TLanes a, const TLanes b, TLaneCounts& n,
                                 const TLanes floor, const TLanes ceiling) {
  TLanes s, e;
  TwoSum(a, Negate(b), s, e);
  const TMask outside = Or(Less(s, floor), Greater(s, ceiling));
  const unsigned undecided =
      Undecided(Or(outside, RoundsTo(s, e, Abs(s), 0x1.01p-64)));
  n.lanes += kWidth;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b);
    return Settle(s, undecided, And(IsZero(a), IsZero(b)), a - b, n,
                  [&](std::size_t k) { return ExtendedDifference(av[k], bv[k]); });
  }
  return s;
}

Q7_ATTR inline TLanes Difference(const TLanes a, const TLanes b, TLaneCounts& n) {
  const double inf = std::numeric_limits<double>::infinity();
  return Difference(a, b, n, Splat(-inf), Splat(inf));
}

// RN64(RN64(x g) g) rounded to double. x g = h1 + l1 exactly, h1 g = h2 + l2
// exactly, so x g g = h2 + l2 + l1 g; t = RN(l1 g + l2) errs by at most
// u |l1 g + l2| <= 2^-104.9 |h2|. The two extended roundings err by at most
// v |x g g| (2 + v), and |x g g| <= |h2| (1 + 2u + u^2). Together below
// 2.0001 v |h2| < 0x1.04p-63 |h2|.
Q7_ATTR inline TLanes SquareScaled(const TLanes x, const TLanes g, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, hi, lo;
  TwoProd(x, g, h1, l1);
  TwoProd(h1, g, h2, l2);
  const TLanes t = Fma(l1, g, l2);
  FastTwoSum(h2, t, hi, lo);  // |t| <= 2^-51 |h2|, or both are zero
  const unsigned undecided = Undecided(RoundsTo(hi, lo, Abs(h2), 0x1.04p-63));
  n.lanes += kWidth;
  if (undecided) [[unlikely]] {
    const TLaneArray xv(x), gv(g);
    const TLanes naive = (x * g) * g;
    return Settle(hi, undecided, And(IsZero(x), IsZero(naive)), naive, n,
                  [&](std::size_t k) { return ExtendedSquareScaled(xv[k], gv[k]); });
  }
  return hi;
}

// RN64(RN64(RN64(a + b) + c) + d) rounded to double. Three TwoSums leave the
// sum exactly as s3 + e1 + e2 + e3 with |ek| <= u |sk|; adding the errors
// costs at most 2 u (u S), S = |s1| + |s2| + |s3|. The extended sum errs by
// v |a+b| + v |S1 + c| + v |S2 + d| at most (Sk its partial sums), and each
// of those partial sums lies within (u + v)(1 + u) S of |sk|: at most
// v S (1 + 2^-50). Measured against S, not |a| + |b| + |c| + |d|, the bound
// stays small where the bands cancel. Together below v S (1 + 2^-49), and S
// <= m (1 + u)^2 for m computed in double: below 0x1.01p-64 m.
Q7_ATTR inline TLanes SumOfFour(const TLanes a, const TLanes b, const TLanes c, const TLanes d,
                              TLaneCounts& n) {
  TLanes s1, e1, s2, e2, s3, e3, hi, lo;
  TwoSum(a, b, s1, e1);
  TwoSum(s1, c, s2, e2);
  TwoSum(s2, d, s3, e3);
  TwoSum(s3, (e1 + e2) + e3, hi, lo);
  const TLanes m = (Abs(s1) + Abs(s2)) + Abs(s3);
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1.01p-64));
  n.lanes += kWidth;
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b), cv(c), dv(d);
    const TMask zero = And(And(IsZero(a), IsZero(b)), And(IsZero(c), IsZero(d)));
    const TLanes naive = ((a + b) + c) + d;
    return Settle(hi, undecided, zero, naive, n,
                  [&](std::size_t k) { return ExtendedSumOfFour(av[k], bv[k], cv[k], dv[k]); });
  }
  return hi;
}

// First-order step: RN64(RN64(RN64(b0 x) + RN64(b1 x1)) - RN64(a1 y1)),
// rounded to double.
//
// The three products are exact as hk + lk. Two TwoSums leave the exact value
// y* as s2 + (l1 + l2 - l3 + e1 + e2); those five terms are bounded by 3 u M
// (1 + small) with M = |p1| + |p2| + |p3|, so their four additions err by at
// most 12 u^2 M < 2^-102 M. The extended evaluation rounds five times: the
// products by v |pk| each (v M together), the sum P1 + P2 by v |P1 + P2|,
// the difference by v |S - P3|. Here |P1 + P2| <= |p1 + p2| + v M <=
// |s1| (1 + u) + u M (1 + u) + v M, and |S - P3| <= |y*| + 2 v M (1 + u)
// with |y*| <= |hi| (1 + u) + 2^-102 M. So the extended value lies within
// v (M + |s1| + |hi|)(1 + 2^-50) of y*, and hi + lo within 2^-102 M = v
// 2^-38 M of y*: together below v (1 + 2^-37) (M + |s1| + |hi|). The
// partial sums count, not three times M: a high-pass step whose products
// cancel keeps a small bound. With M <= m (1 + u)^3 and the sum m + |s1| +
// |hi| formed in double: below 0x1.01p-64 (m + |s1| + |hi|).
//
// The last sum is a FastTwoSum. Should the exponent of s2 be below that of
// the tail, |s2 + tail| < 3 |tail| <= 9.1 u M, so HalfUlp(hi) < 2^-102 M lies
// far below the bound and RoundsTo cannot decide the lane whatever lo is:
// it is recomputed. Otherwise FastTwoSum is exact.
Q7_ATTR inline TLanes FirstOrder(TSectionLanes& s, const TLanes x, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, h3, l3, s1, e1, s2, e2, hi, lo;
  TwoProd(s.b0, x, h1, l1);
  TwoProd(s.b1, s.x1, h2, l2);
  TwoProd(s.a1, s.y1, h3, l3);
  TwoSum(h1, h2, s1, e1);
  TwoSum(s1, Negate(h3), s2, e2);
  const TLanes tail = ((l1 + l2) - l3) + (e1 + e2);
  FastTwoSum(s2, tail, hi, lo);
  const TLanes m = (((Abs(h1) + Abs(h2)) + Abs(h3)) + Abs(s1)) + Abs(hi);
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1.01p-64));
  n.lanes += kWidth;
  TLanes y = hi;
  if (undecided) [[unlikely]] {
    const TLaneArray b0(s.b0), xv(x), b1(s.b1), x1(s.x1), a1(s.a1), y1(s.y1);
    const TMask zero =
        And(And(ZeroProduct(s.b0, x, h1), ZeroProduct(s.b1, s.x1, h2)), ZeroProduct(s.a1, s.y1, h3));
    y = Settle(hi, undecided, zero, (h1 + h2) - h3, n, [&](std::size_t k) {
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
// < 2^-100 M = v 2^-36 M; the extended evaluation rounds nine times: the
// products by v M together, the four partial sums by v times each of them,
// and the k-th extended partial sum lies within (k + 1)(u + v) M (1 + u) of
// |sk| (|hi| for the last). Together below v (1 + 2^-35) (M + |s1| + |s2| +
// |s3| + |hi|), and with M <= m (1 + u)^5 and the sum formed in double:
// below 0x1.01p-64 (m + |s1| + |s2| + |s3| + |hi|). The last sum is a
// FastTwoSum, for the same reason as in the first order. Inlined, so that
// the filters' pipeline keeps the sections' state in registers where it can.
Q7_ATTR inline __attribute__((always_inline)) TLanes SecondOrder(TSectionLanes& s, const TLanes x,
                                                                 TLaneCounts& n) {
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
  const TLanes products = (((l1 + l2) + l3) - l4) - l5;
  const TLanes sums = (e1 + e2) + (e3 + e4);
  FastTwoSum(s4, products + sums, hi, lo);
  const TLanes m = (((Abs(h1) + Abs(h2)) + (Abs(h3) + Abs(h4))) + Abs(h5)) +
                   ((Abs(s1) + Abs(s2)) + (Abs(s3) + Abs(hi)));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1.01p-64));
  n.lanes += kWidth;
  TLanes y = hi;
  if (undecided) [[unlikely]] {
    const TLaneArray b0(s.b0), xv(x), b1(s.b1), x1(s.x1), b2(s.b2), x2(s.x2), a1(s.a1), y1(s.y1),
        a2(s.a2), y2(s.y2);
    const TMask zero =
        And(And(And(ZeroProduct(s.b0, x, h1), ZeroProduct(s.b1, s.x1, h2)),
                And(ZeroProduct(s.b2, s.x2, h3), ZeroProduct(s.a1, s.y1, h4))),
            ZeroProduct(s.a2, s.y2, h5));
    const TLanes naive = (((h1 + h2) + h3) - h4) - h5;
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
// other lanes keep `gain`. The scalar law rounds to double the correctly
// rounded extended power RN64(10^x) of the extended quotient x = RN64(Q),
// Q = -V / VoltsPerDecade. Here:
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
// gain law's range), and the correctly rounded power is within half a unit
// of the last extended place of 10^x, 2^-64 |y|. Together below 2.8 2^-63
// |y| < 2^-60 |yh|: the decision's scale. The scalar law's power is
// correctly rounded by the engine's own code (Pow10.h, Pow10Exact.h), the
// same on every processor, so nothing else enters the bound.
// Lanes outside the table's range are recomputed, as are the undecided ones.
Q7_ATTR inline TLanes GainLaw(const TLanes voltage, const TLanes gain, const unsigned moved,
                            TLaneCounts& n) {
  using namespace pow10_detail;
  static_assert(VoltsPerDecade == 3.64);
  const TLanes minusV = Negate(voltage);
  TLanes qh, ql;
  TwoProd(minusV, Splat(0x1.1951951951951p-2), qh, ql);  // 1 / 3.64 = hi + lo
  ql = Fma(minusV, Splat(0x1.a746c3311f60cp-56), ql);
  const TMask inTable = And(Greater(qh, Splat(-0.6)), Less(qh, Splat(1.8)));
  // n = round(qh 128 / log10(2)) by the add-and-subtract trick; lanes
  // outside the table take n = 0 so the look-up stays inside it.
  const TLanes shifter = Splat(0x1.8p52);
  const TLanes shifted = Keep(inTable, qh * Splat(kInverseStep)) + shifter;
  const TLanes nd = shifted - shifter;
  const TIndex index = ShiftedIndex(shifted, shifter, kTableFirst);
  // r = (qh - n StepHi) + (ql - n StepLo); the first part is exact, the
  // second, up to 2^-39, is folded in so that |rl| <= u |rh|.
  TLanes rh, rl;
  TwoSum(Fnma(nd, Splat(kStepHi), qh), Fnma(nd, Splat(kStepLo), ql), rh, rl);
  TLanes wh, we;
  TwoProd(rh, Splat(0x1.26bb1bbb55516p+1), wh, we);
  const TLanes wl = Fma(rl, Splat(0x1.26bb1bbb55516p+1), Fma(rh, Splat(-0x1.f48ad494ea3e9p-53), we));
  // Estrin's scheme: two short chains instead of one long one.
  const TLanes w2 = wh * wh;
  const TLanes upper = Fma(w2, Splat(1.0 / 720), Fma(wh, Splat(1.0 / 120), Splat(1.0 / 24)));
  const TLanes c = Fma(w2, upper, Fma(wh, Splat(1.0 / 6), Splat(0.5)));
  const TLanes q = Fma(w2, c, Fma(wh, wl, wl));
  const TExp2Pairs& table = Exp2Pairs();
  const TLanes th = Gather(table.hi, index);
  const TLanes tl = Gather(table.lo, index);
  TLanes a, ae, yh, t, hi, lo;
  TwoProd(th, wh, a, ae);
  const TLanes low = Fma(th, q, ae) + Fma(tl, wh + q, tl);
  FastTwoSum(th, a, yh, t);
  FastTwoSum(yh, t + low, hi, lo);
  const unsigned undecided =
      Undecided(And(inTable, RoundsTo(hi, lo, Abs(hi), 0x1p-60))) & moved;
  n.lanes += static_cast<unsigned>(__builtin_popcount(moved));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes result = Blend(MaskOf(moved), gain, hi);
  if (undecided) [[unlikely]] {
    const TLaneArray v(voltage);
    result = Recompute(result, undecided, [&](std::size_t k) { return TBandControl::GainLaw(v[k]); });
  }
  return result;
}

// The element's current (EvaluateCurve) of each lane's band at the rectified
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
Q7_ATTR inline TLanes ElementCurrent(const TLanes rectified, TLaneCounts& n) {
  static_assert(ClipLevel - CurveOffset < 2.0);
  // Below 0 no current flows, however x rounds.
  const TLanes x = Difference(rectified, Splat(CurveOffset), n, Zero(),
                              Splat(std::numeric_limits<double>::infinity()));
  const TIndex count = CountBelow14(x, CurveBreakpoints.data() + 1);
  const TIndex index = BandRow(count, 18);
  const TCurveLaneTables& tables = CurveLaneTables();
  const TLanes t = Gather(tables.value, index);
  const TLanes dh = Gather(tables.stepHi, index);
  const TLanes dl = Gather(tables.stepLo, index);
  const TLanes below = Gather(CurveBreakpoints.data(), count);
  TLanes h3, l3, ph, pe, s, e, hi, lo;
  TwoProd(Splat(10.0), x - below, h3, l3);
  TwoProd(h3, dh, ph, pe);
  const TLanes pl = Fma(l3, dh, Fma(h3, dl, pe));
  TwoSum(t, ph, s, e);
  FastTwoSum(s, e + pl, hi, lo);
  const TMask conducting = Greater(x, Zero());
  const TMask interpolated = And(conducting, IndexBelow(count, 7));
  const unsigned interpolating = Bits(interpolated);
  const unsigned undecided =
      Undecided(RoundsTo(hi, lo, t + ph, 0x1.04p-63)) & interpolating;
  n.lanes += static_cast<unsigned>(__builtin_popcount(interpolating));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes current = Keep(conducting, Blend(interpolated, t, hi));
  if (undecided) [[unlikely]] {
    const TLaneArray r(rectified);
    current = Recompute(current, undecided, [&](std::size_t k) {
      return EvaluateCurve(*CurveForType(static_cast<std::int32_t>(k % 4)), r[k]);
    });
  }
  return current;
}

// 1 / (rate C) per band as a double-double within 2^-104: rate C = ph + pl
// exactly, ih = RN(1 / ph) with the exact remainder 1 - ih ph.
struct TChargeScale {
  TLanes hi, lo;
};

Q7_ATTR inline TChargeScale ChargeScale(const TLanes rate, const TLanes capacitance) {
  TLanes ph, pl;
  TwoProd(rate, capacitance, ph, pl);
  const TLanes ih = Splat(1.0) / ph;
  const TLanes remainder = Fnma(ih, pl, Fnma(ih, ph, Splat(1.0)));
  return {ih, remainder * ih};
}

// The capacitor's charge: where the current is not 0, ChargeStep =
// RN64(RN64(I / rate) / C) rounded (ExtendedChargeStep) and V = V +
// ChargeStep in extended precision (ExtendedSum); elsewhere ChargeStep = 0
// and V stays. I / (rate C) is formed as a double-double within 2^-103 of
// it; the two extended quotients err by at most (2v + v^2) of it: below
// 0x1.04p-63 |qh|. The sum is one rounding, decided as in Difference.
// Rates and capacitances come per lane for the
// recomputation.
Q7_ATTR inline void Charge(const TLanes current, const TChargeScale& scale, const double* rates,
                         const double* capacitances, TLanes& voltage, TLanes& chargeStep,
                         TLaneCounts& n) {
  // Lanes without current come out of the arithmetic as they went in (a
  // step of +0, the voltage kept), so no branch waits on whether any flows.
  const TMask flowing = NotEqual(current, Zero());
  const unsigned lanes = Bits(flowing);
  TLanes qh, ql;
  TwoProd(current, scale.hi, qh, ql);
  ql = Fma(current, scale.lo, ql);
  TLanes hi, lo;
  FastTwoSum(qh, ql, hi, lo);
  unsigned undecided = Undecided(RoundsTo(hi, lo, Abs(qh), 0x1.04p-63)) & lanes;
  n.lanes += static_cast<unsigned>(__builtin_popcount(lanes));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes step = Keep(flowing, hi);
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
  undecided = Undecided(RoundsTo(s, e, Abs(s), 0x1.01p-64)) & lanes;
  n.lanes += static_cast<unsigned>(__builtin_popcount(lanes));
  n.fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  TLanes sum = Blend(flowing, voltage, s);
  if (undecided) [[unlikely]] {
    const TLaneArray v(voltage), st(step);
    sum = Recompute(sum, undecided, [&](std::size_t k) { return ExtendedSum(v[k], st[k]); });
  }
  voltage = sum;
}

}  // namespace q7::Q7_TARGET
