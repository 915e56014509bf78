#include <algorithm>
#include <array>
#include <limits>

#include "ChannelKernel.h"
#include "DoubleDouble.h"
#include "Extended.h"

// The channel kernel with AVX2 and FMA. The four bands run side by side in
// one register (the recursive filters and the control loops), or four
// consecutive samples do (level normalisation, band sum, output level). Each
// value the extended-precision kernel rounds to double is formed here as a
// double-double with a proven bound on its distance from the extended
// result before rounding; RoundsTo decides the double from it, and the rare
// lanes it cannot decide are recomputed with the extended expressions of
// Extended.h. The results are those of the portable kernel, bit for bit.
//
// Bounds, with v = 2^-64 (the extended unit roundoff) and u = 2^-53:
// an extended evaluation of k operations whose operands and partial results
// are bounded by M lies within (k + small) v M of the exact value; the
// double-double lies within about 2^-100 M of it. Each step states its
// own figures next to its decision.

namespace q7 {
namespace {

using namespace dd;

// The state of four filter sections, one per lane.
struct TSectionLanes {
  TLanes b0, b1, a1, b2, a2, gain;
  TLanes x1, y1, x2, y2;
};

Q7_AVX2 TLanes Gather(const std::array<double, 4>& v) { return _mm256_loadu_pd(v.data()); }

Q7_AVX2 inline TLanes SectionField(const std::array<TFilterSection*, 4>& s,
                                   double TFilterSection::*field) {
  return _mm256_set_pd(s[3]->*field, s[2]->*field, s[1]->*field, s[0]->*field);
}

Q7_AVX2 inline TLanes ControlField(const TBandControl* c, double TBandControl::*field) {
  return _mm256_set_pd(c[3].*field, c[2].*field, c[1].*field, c[0].*field);
}

Q7_AVX2 TSectionLanes LoadSections(const std::array<TFilterSection*, 4>& s) {
  return {SectionField(s, &TFilterSection::B0), SectionField(s, &TFilterSection::B1),
          SectionField(s, &TFilterSection::A1), SectionField(s, &TFilterSection::B2),
          SectionField(s, &TFilterSection::A2), SectionField(s, &TFilterSection::Gain),
          SectionField(s, &TFilterSection::X1), SectionField(s, &TFilterSection::Y1),
          SectionField(s, &TFilterSection::X2), SectionField(s, &TFilterSection::Y2)};
}

// After a step X0 equals X1; a first-order step leaves X2 and Y2 alone.
Q7_AVX2 void StoreSections(const TSectionLanes& l, const std::array<TFilterSection*, 4>& s,
                           const bool secondOrder) {
  alignas(32) double x1[4], y1[4], x2[4], y2[4];
  _mm256_store_pd(x1, l.x1);
  _mm256_store_pd(y1, l.y1);
  _mm256_store_pd(x2, l.x2);
  _mm256_store_pd(y2, l.y2);
  for (std::size_t k = 0; k < 4; ++k) {
    s[k]->X0 = x1[k];
    s[k]->X1 = x1[k];
    s[k]->Y1 = y1[k];
    if (secondOrder) {
      s[k]->X2 = x2[k];
      s[k]->Y2 = y2[k];
    }
  }
}

struct TLaneCounts {
  std::uint64_t lanes = 0;
  std::uint64_t fallbacks = 0;

  void Add(const unsigned undecided) {
    lanes += 4;
    fallbacks += static_cast<unsigned>(__builtin_popcount(undecided));
  }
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

// RN64(a * b) rounded to double. The product is exact as p + e; the extended
// product lies within v |ab| < 2^-63 |p| of it.
Q7_AVX2 inline TLanes Product(const TLanes a, const TLanes b, TLaneCounts& n) {
  TLanes p, e;
  TwoProd(a, b, p, e);
  const unsigned undecided = Undecided(RoundsTo(p, e, Abs(p), 0x1p-63));
  n.Add(undecided);
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b);
    return Recompute(p, undecided, [&](std::size_t k) { return ExtendedProduct(av[k], bv[k]); });
  }
  return p;
}

// RN64(a / g) rounded to double. q = RN(a / g); the remainder r = a - q g is
// exact with FMA (Bohlender, Walter, Kornerup, Matula 1991) when neither a
// nor q is tiny, so a / g = q + r / g, and r / g is formed within u |r / g|
// < 2^-105 |q|. The extended quotient lies within v |a / g| of the exact
// one. Together: below 2^-62 |q|.
Q7_AVX2 inline TLanes Quotient(const TLanes a, const TLanes g, TLaneCounts& n) {
  const TLanes q = _mm256_div_pd(a, g);
  const TLanes r = _mm256_fnmadd_pd(q, g, a);
  const TLanes lo = _mm256_div_pd(r, g);
  const TLanes aInRange = _mm256_and_pd(_mm256_cmp_pd(Abs(a), Splat(kTiny), _CMP_GE_OQ),
                                        _mm256_cmp_pd(Abs(a), Splat(kHuge), _CMP_LT_OQ));
  const unsigned undecided = Undecided(_mm256_and_pd(aInRange, RoundsTo(q, lo, Abs(q), 0x1p-62)));
  n.Add(undecided);
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), gv(g);
    return Recompute(q, undecided, [&](std::size_t k) { return ExtendedQuotient(av[k], gv[k]); });
  }
  return q;
}

// RN64(a - b) rounded to double. TwoSum gives the difference exactly; the
// extended difference lies within v |a - b| <= v (|a| + |b|) of it.
Q7_AVX2 inline TLanes Difference(const TLanes a, const TLanes b, TLaneCounts& n) {
  TLanes s, e;
  TwoSum(a, Negate(b), s, e);
  const unsigned undecided =
      Undecided(RoundsTo(s, e, _mm256_add_pd(Abs(a), Abs(b)), 0x1p-63));
  n.Add(undecided);
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b);
    return Recompute(s, undecided, [&](std::size_t k) { return ExtendedDifference(av[k], bv[k]); });
  }
  return s;
}

// RN64(RN64(x g) g) rounded to double. x g = h1 + l1 exactly, h1 g = h2 + l2
// exactly, so x g g = h2 + l2 + l1 g; t = RN(l1 g + l2) errs by at most
// u |l1 g + l2| <= 2^-104.9 |h2|. The two extended roundings err by at most
// v |x g g| (2 + v). Together: below 2.01 v |x g g| + 2^-104 |h2| < 2^-62 |h2|.
Q7_AVX2 inline TLanes SquareScaled(const TLanes x, const TLanes g, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, hi, lo;
  TwoProd(x, g, h1, l1);
  TwoProd(h1, g, h2, l2);
  const TLanes t = _mm256_fmadd_pd(l1, g, l2);
  FastTwoSum(h2, t, hi, lo);  // |t| <= 2^-51 |h2|, or both are zero
  const unsigned undecided = Undecided(RoundsTo(hi, lo, Abs(h2), 0x1p-62));
  n.Add(undecided);
  if (undecided) [[unlikely]] {
    const TLaneArray xv(x), gv(g);
    return Recompute(hi, undecided, [&](std::size_t k) { return ExtendedSquareScaled(xv[k], gv[k]); });
  }
  return hi;
}

// RN64(RN64(RN64(a + b) + c) + d) rounded to double. Three TwoSums leave the
// sum exactly as s3 + e1 + e2 + e3, each |ek| <= u M with M = |a|+|b|+|c|+|d|
// (1 + small); adding the errors costs at most 2 u (3 u M). The extended sum
// errs by at most v (|a+b| + |a+b+c| + |a+b+c+d|) (1 + 3v) <= 3.01 v M.
// Together below 2^-62 M.
Q7_AVX2 inline TLanes SumOfFour(const TLanes a, const TLanes b, const TLanes c, const TLanes d,
                                TLaneCounts& n) {
  TLanes s1, e1, s2, e2, s3, e3, hi, lo;
  TwoSum(a, b, s1, e1);
  TwoSum(s1, c, s2, e2);
  TwoSum(s2, d, s3, e3);
  TwoSum(s3, _mm256_add_pd(_mm256_add_pd(e1, e2), e3), hi, lo);
  const TLanes m = _mm256_add_pd(_mm256_add_pd(Abs(a), Abs(b)), _mm256_add_pd(Abs(c), Abs(d)));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1p-62));
  n.Add(undecided);
  if (undecided) [[unlikely]] {
    const TLaneArray av(a), bv(b), cv(c), dv(d);
    return Recompute(hi, undecided,
                     [&](std::size_t k) { return ExtendedSumOfFour(av[k], bv[k], cv[k], dv[k]); });
  }
  return hi;
}

// First-order step: RN64(RN64(RN64(b0 x) + RN64(b1 x1)) - RN64(a1 y1)),
// rounded to double.
//
// The three products are exact as hk + lk. Two TwoSums leave the exact value
// as s2 + (l1 + l2 - l3 + e1 + e2); those five terms are bounded by 3 u M
// (1 + small) with M = |h1| + |h2| + |h3|, so their four additions err by at
// most 12 u^2 M < 2^-102 M, and the last TwoSum is exact. The extended
// evaluation rounds five times, each within v of a partial result bounded by
// M (1 + 4v): at most 3.01 v M from the exact value. Together below
// 3.02 v M < 2^-62 M; M computed in double is at least the true M (1 - 2u).
Q7_AVX2 inline TLanes FirstOrder(TSectionLanes& s, const TLanes x, TLaneCounts& n) {
  TLanes h1, l1, h2, l2, h3, l3, s1, e1, s2, e2, hi, lo;
  TwoProd(s.b0, x, h1, l1);
  TwoProd(s.b1, s.x1, h2, l2);
  TwoProd(s.a1, s.y1, h3, l3);
  TwoSum(h1, h2, s1, e1);
  TwoSum(s1, Negate(h3), s2, e2);
  const TLanes tail =
      _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(l1, l2), l3), _mm256_add_pd(e1, e2));
  TwoSum(s2, tail, hi, lo);
  const TLanes m = _mm256_add_pd(_mm256_add_pd(Abs(h1), Abs(h2)), Abs(h3));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1p-62));
  n.Add(undecided);
  TLanes y = hi;
  if (undecided) [[unlikely]] {
    const TLaneArray b0(s.b0), xv(x), b1(s.b1), x1(s.x1), a1(s.a1), y1(s.y1);
    y = Recompute(hi, undecided, [&](std::size_t k) {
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
// < 2^-100 M; the extended evaluation rounds nine times, at most
// 5.01 v M. Together below 2^-61 M.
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
  TwoSum(s4, _mm256_add_pd(products, sums), hi, lo);
  const TLanes m = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(Abs(h1), Abs(h2)), _mm256_add_pd(Abs(h3), Abs(h4))), Abs(h5));
  const unsigned undecided = Undecided(RoundsTo(hi, lo, m, 0x1p-61));
  n.Add(undecided);
  TLanes y = hi;
  if (undecided) [[unlikely]] {
    const TLaneArray b0(s.b0), xv(x), b1(s.b1), x1(s.x1), b2(s.b2), x2(s.x2), a1(s.a1), y1(s.y1),
        a2(s.a2), y2(s.y2);
    y = Recompute(hi, undecided, [&](std::size_t k) {
      return ExtendedSecondOrder(b0[k], xv[k], b1[k], x1[k], b2[k], x2[k], a1[k], y1[k], a2[k], y2[k]);
    });
  }
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return Product(s.gain, y, n);
}

// 4x4 transpose: rows are samples (bands side by side), columns bands.
Q7_AVX2 inline void Transpose(TLanes& r0, TLanes& r1, TLanes& r2, TLanes& r3) {
  const TLanes t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const TLanes t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

Q7_AVX2 void Process(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  const std::uint32_t count = block.Count;
  TLaneCounts n;
  TBandControl* const controls = block.Controls.data();
  TFilterSection* const sections = block.Sections.data();
  auto chain = [&](TFilterSection TBandControl::*member) {
    return std::array<TFilterSection*, 4>{&(controls[0].*member), &(controls[1].*member),
                                           &(controls[2].*member), &(controls[3].*member)};
  };
  const auto fo1 = chain(&TBandControl::FirstOrder1), so1 = chain(&TBandControl::SecondOrder1),
             fo2 = chain(&TBandControl::FirstOrder2), so2 = chain(&TBandControl::SecondOrder2),
             fo3 = chain(&TBandControl::FirstOrder3);
  const std::array<TFilterSection*, 4> first = {&sections[0], &sections[2], &sections[4], &sections[6]};
  const std::array<TFilterSection*, 4> second = {&sections[1], &sections[3], &sections[5], &sections[7]};

  // Level normalisation, four samples at a time.
  const TLanes level = Splat(block.Level);
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4)
    _mm256_store_pd(&buf.Sum[i], Quotient(_mm256_loadu_pd(block.In + i), level, n));
  for (; i < count; ++i) buf.Sum[i] = ExtendedQuotient(block.In[i], block.Level);

  // The control paths' filters, the four bands side by side.
  {
    TSectionLanes f1 = LoadSections(fo1), s1 = LoadSections(so1), f2 = LoadSections(fo2),
                  s2 = LoadSections(so2), f3 = LoadSections(fo3);
    const TLanes bandScale = Gather(BandScaleFactors), inputScale = Splat(InputScale);
    for (i = 0; i < count; ++i) {
      TLanes x = Product(Product(Splat(buf.Sum[i]), bandScale, n), inputScale, n);
      x = FirstOrder(f1, x, n);
      x = SecondOrder(s1, x, n);
      x = FirstOrder(f2, x, n);
      x = SecondOrder(s2, x, n);
      x = FirstOrder(f3, x, n);
      _mm256_store_pd(&buf.Control[4 * i], x);
    }
    StoreSections(f1, fo1, false);
    StoreSections(s1, so1, true);
    StoreSections(f2, fo2, false);
    StoreSections(s2, so2, true);
    StoreSections(f3, fo3, false);
  }

  // The feedback loops. The element's current and the charge it adds are
  // evaluated per band only while the detector is above the element's
  // threshold; the power of ten only when the voltage moved.
  {
    TLanes gain = ControlField(controls, &TBandControl::GainFactor), voltage = ControlField(controls, &TBandControl::ControlVoltage);
    TLanes detector = ControlField(controls, &TBandControl::Detector), rectified = ControlField(controls, &TBandControl::Rectified);
    TLanes chargeStep = ControlField(controls, &TBandControl::ChargeStep);
    const TLanes discharge = ControlField(controls, &TBandControl::DischargeStep);
    const TLanes minVoltage = ControlField(controls, &TBandControl::MinVoltage), maxVoltage = ControlField(controls, &TBandControl::MaxVoltage);
    const TLanes clip = Splat(ClipLevel), threshold = Splat(CurveOffset);
    TLanes gainVoltage = Splat(std::numeric_limits<double>::quiet_NaN());
    constexpr std::array<const TCurveTable*, 4> curves = {&CurveAB, &CurveAB, &CurveC, &CurveD};

    for (i = 0; i < count; ++i) {
      detector = SquareScaled(_mm256_load_pd(&buf.Control[4 * i]), gain, n);
      // Written so that a NaN ends up at the positive clip level.
      detector = _mm256_blendv_pd(clip, detector, _mm256_cmp_pd(detector, clip, _CMP_LE_OQ));
      detector = _mm256_blendv_pd(detector, Negate(clip),
                                  _mm256_cmp_pd(detector, Negate(clip), _CMP_LT_OQ));
      rectified = Abs(detector);
      chargeStep = _mm256_setzero_pd();
      // Rounding keeps the sign of rectified - offset, so the element
      // conducts exactly where rectified > offset.
      const unsigned conducting = static_cast<unsigned>(
          _mm256_movemask_pd(_mm256_cmp_pd(rectified, threshold, _CMP_GT_OQ)));
      if (conducting) {
        alignas(32) double v[4], r[4], step[4];
        _mm256_store_pd(v, voltage);
        _mm256_store_pd(r, rectified);
        _mm256_store_pd(step, chargeStep);
        for (std::size_t b = 0; b < 4; ++b) {
          if (!(conducting & (1u << b))) continue;
          const double current = EvaluateCurve(*curves[b], r[b]);
          if (current == 0.0) continue;
          step[b] = ExtendedChargeStep(current, controls[b].SampleRate, controls[b].Capacitance);
          v[b] = ExtendedSum(v[b], step[b]);
        }
        voltage = _mm256_load_pd(v);
        chargeStep = _mm256_load_pd(step);
      }
      voltage = Difference(voltage, discharge, n);
      voltage = _mm256_blendv_pd(voltage, minVoltage, _mm256_cmp_pd(voltage, minVoltage, _CMP_LT_OQ));
      voltage = _mm256_blendv_pd(voltage, maxVoltage, _mm256_cmp_pd(voltage, maxVoltage, _CMP_GT_OQ));
      const unsigned moved = static_cast<unsigned>(
          _mm256_movemask_pd(_mm256_cmp_pd(voltage, gainVoltage, _CMP_NEQ_UQ)));
      if (moved) {
        alignas(32) double v[4], g[4];
        _mm256_store_pd(v, voltage);
        _mm256_store_pd(g, gain);
        for (std::size_t b = 0; b < 4; ++b)
          if (moved & (1u << b)) g[b] = TBandControl::GainLaw(v[b]);
        gain = _mm256_load_pd(g);
        gainVoltage = voltage;
      }
      _mm256_store_pd(&buf.Control[4 * i], gain);
      if (block.DebugOut) {
        alignas(32) double v[4];
        _mm256_store_pd(v, voltage);
        block.DebugOut[i] = static_cast<double>(static_cast<long double>(v[block.DebugBand]) / 6.05);
      }
    }
    alignas(32) double g[4], v[4], d[4], r[4], c[4];
    _mm256_store_pd(g, gain);
    _mm256_store_pd(v, voltage);
    _mm256_store_pd(d, detector);
    _mm256_store_pd(r, rectified);
    _mm256_store_pd(c, chargeStep);
    for (std::size_t b = 0; b < 4; ++b) {
      controls[b].GainFactor = g[b];
      controls[b].ControlVoltage = v[b];
      controls[b].Detector = d[b];
      controls[b].Rectified = r[b];
      controls[b].ChargeStep = c[b];
    }
  }

  // Band split and expansion, the four bands side by side.
  {
    TSectionLanes f = LoadSections(first), s = LoadSections(second);
    for (i = 0; i < count; ++i) {
      TLanes band = FirstOrder(s, FirstOrder(f, Splat(buf.Sum[i]), n), n);
      band = Quotient(band, _mm256_load_pd(&buf.Control[4 * i]), n);
      _mm256_store_pd(&buf.Band[4 * i], band);
    }
    StoreSections(f, first, false);
    StoreSections(s, second, false);
  }

  // Band sum and output level, four samples at a time.
  for (i = 0; i + 4 <= count; i += 4) {
    TLanes a = _mm256_load_pd(&buf.Band[4 * i]), b = _mm256_load_pd(&buf.Band[4 * i + 4]),
           c = _mm256_load_pd(&buf.Band[4 * i + 8]), d = _mm256_load_pd(&buf.Band[4 * i + 12]);
    Transpose(a, b, c, d);
    _mm256_storeu_pd(block.Out + i, Product(SumOfFour(a, b, c, d, n), level, n));
  }
  for (; i < count; ++i) {
    const double* band = &buf.Band[4 * i];
    block.Out[i] = ExtendedProduct(ExtendedSumOfFour(band[0], band[1], band[2], band[3]), block.Level);
  }

  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

}  // namespace

// A plain call into the vector code: baseline code never inlines it.
void ProcessChannelAvx2(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  Process(block, buf, counts);
}

}  // namespace q7
