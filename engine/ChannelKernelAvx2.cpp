#include <algorithm>
#include <array>
#include <limits>

#include "ChannelKernel.h"
#include "DoubleDouble.h"
#include "Extended.h"
#include "ExtendedLanes.h"

// The channel kernel with AVX2 and FMA. The four bands run side by side in
// one register (the recursive filters and the control loops), or four
// consecutive samples do (level normalisation, band sum, output level). Each
// value the extended-precision kernel rounds to double is formed here as a
// double-double with a proven bound on its distance from the extended
// result before rounding; RoundsTo decides the double from it, and the rare
// lanes it cannot decide are recomputed with the extended expressions of
// Extended.h. The results are those of the portable kernel, bit for bit.
//
namespace q7 {
namespace {

using namespace dd;
using namespace lanes;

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

// Sample k's four bands divided by their gains.
Q7_AVX2 inline TLanes Expanded(const TChannelBuffers& buf, const std::uint32_t k, TLaneCounts& n) {
  return Quotient(_mm256_load_pd(&buf.Band[4 * k]), _mm256_load_pd(&buf.Control[4 * k]), n);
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

// One channel's filters in lanes: the control path's five sections and the
// band filter's two, band A to D side by side.
struct TFilterLanes {
  std::array<TFilterSection*, 4> fo1, so1, fo2, so2, fo3, first, second;
  TSectionLanes f1, s1, f2, s2, f3, bf, bs;
};

Q7_AVX2 void LoadFilters(TFilterLanes& f, const TChannelBlock& block) {
  TBandControl* const c = block.Controls.data();
  TFilterSection* const s = block.Sections.data();
  f.fo1 = {&c[0].FirstOrder1, &c[1].FirstOrder1, &c[2].FirstOrder1, &c[3].FirstOrder1};
  f.so1 = {&c[0].SecondOrder1, &c[1].SecondOrder1, &c[2].SecondOrder1, &c[3].SecondOrder1};
  f.fo2 = {&c[0].FirstOrder2, &c[1].FirstOrder2, &c[2].FirstOrder2, &c[3].FirstOrder2};
  f.so2 = {&c[0].SecondOrder2, &c[1].SecondOrder2, &c[2].SecondOrder2, &c[3].SecondOrder2};
  f.fo3 = {&c[0].FirstOrder3, &c[1].FirstOrder3, &c[2].FirstOrder3, &c[3].FirstOrder3};
  f.first = {&s[0], &s[2], &s[4], &s[6]};
  f.second = {&s[1], &s[3], &s[5], &s[7]};
  f.f1 = LoadSections(f.fo1);
  f.s1 = LoadSections(f.so1);
  f.f2 = LoadSections(f.fo2);
  f.s2 = LoadSections(f.so2);
  f.f3 = LoadSections(f.fo3);
  f.bf = LoadSections(f.first);
  f.bs = LoadSections(f.second);
}

Q7_AVX2 void StoreFilters(const TFilterLanes& f) {
  StoreSections(f.f1, f.fo1, false);
  StoreSections(f.s1, f.so1, true);
  StoreSections(f.f2, f.fo2, false);
  StoreSections(f.s2, f.so2, true);
  StoreSections(f.f3, f.fo3, false);
  StoreSections(f.bf, f.first, false);
  StoreSections(f.bs, f.second, false);
}

// Sample i through the control paths' filters and the band filters; neither
// depends on the gain, and the two chains overlap.
Q7_AVX2 inline void FilterStep(TFilterLanes& f, TChannelBuffers& buf, const std::uint32_t i,
                               TLaneCounts& n) {
  const TLanes sum = Splat(buf.Sum[i]);
  TLanes x = Product(Product(sum, Gather(BandScaleFactors), n), Splat(InputScale), n);
  const TLanes band = FirstOrder(f.bs, FirstOrder(f.bf, sum, n), n);
  x = FirstOrder(f.f1, x, n);
  x = SecondOrder(f.s1, x, n);
  x = FirstOrder(f.f2, x, n);
  x = SecondOrder(f.s2, x, n);
  x = FirstOrder(f.f3, x, n);
  _mm256_store_pd(&buf.Control[4 * i], x);
  _mm256_store_pd(&buf.Band[4 * i], band);
}

// One channel's four feedback loops in lanes.
struct TLoopLanes {
  TBandControl* controls;
  TLanes gain, voltage, detector, rectified, chargeStep;
  TLanes discharge, minVoltage, maxVoltage, gainVoltage;
  double rates[4], capacitances[4];
  TChargeScale chargeScale;
};

Q7_AVX2 void LoadLoops(TLoopLanes& l, const TChannelBlock& block) {
  TBandControl* const c = block.Controls.data();
  l.controls = c;
  l.gain = ControlField(c, &TBandControl::GainFactor);
  l.voltage = ControlField(c, &TBandControl::ControlVoltage);
  l.detector = ControlField(c, &TBandControl::Detector);
  l.rectified = ControlField(c, &TBandControl::Rectified);
  l.chargeStep = ControlField(c, &TBandControl::ChargeStep);
  l.discharge = ControlField(c, &TBandControl::DischargeStep);
  l.minVoltage = ControlField(c, &TBandControl::MinVoltage);
  l.maxVoltage = ControlField(c, &TBandControl::MaxVoltage);
  // The gain factor is only known to match its voltage once computed here.
  l.gainVoltage = Splat(std::numeric_limits<double>::quiet_NaN());
  for (std::size_t b = 0; b < 4; ++b) {
    l.rates[b] = c[b].SampleRate;
    l.capacitances[b] = c[b].Capacitance;
  }
  l.chargeScale = ChargeScale(_mm256_loadu_pd(l.rates), _mm256_loadu_pd(l.capacitances));
}

Q7_AVX2 void StoreLoops(const TLoopLanes& l) {
  alignas(32) double g[4], v[4], d[4], r[4], c[4];
  _mm256_store_pd(g, l.gain);
  _mm256_store_pd(v, l.voltage);
  _mm256_store_pd(d, l.detector);
  _mm256_store_pd(r, l.rectified);
  _mm256_store_pd(c, l.chargeStep);
  for (std::size_t b = 0; b < 4; ++b) {
    l.controls[b].GainFactor = g[b];
    l.controls[b].ControlVoltage = v[b];
    l.controls[b].Detector = d[b];
    l.controls[b].Rectified = r[b];
    l.controls[b].ChargeStep = c[b];
  }
}

// Sample i of the four loops: the filtered control signal in, the gain
// factor out (in place); the power of ten only where the voltage moved.
Q7_AVX2 inline void LoopStep(TLoopLanes& l, TChannelBuffers& buf, const std::uint32_t i,
                             const TChannelBlock& block, TLaneCounts& n) {
  l.detector = SquareScaled(_mm256_load_pd(&buf.Control[4 * i]), l.gain, n);
  // min and max return their second operand when the first is a NaN, so a
  // NaN ends up at the positive clip level, as in the unit's step.
  l.detector = _mm256_max_pd(_mm256_min_pd(l.detector, Splat(ClipLevel)), Splat(-ClipLevel));
  l.rectified = Abs(l.detector);
  Charge(ElementCurrent(l.rectified, n), l.chargeScale, l.rates, l.capacitances, l.voltage,
         l.chargeStep, n);
  TLanes v = Difference(l.voltage, l.discharge, n);
  v = _mm256_blendv_pd(v, l.minVoltage, _mm256_cmp_pd(v, l.minVoltage, _CMP_LT_OQ));
  v = _mm256_blendv_pd(v, l.maxVoltage, _mm256_cmp_pd(v, l.maxVoltage, _CMP_GT_OQ));
  l.voltage = v;
  const unsigned moved =
      static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v, l.gainVoltage, _CMP_NEQ_UQ)));
  if (moved) {
    l.gain = GainLaw(v, l.gain, moved, n);
    l.gainVoltage = v;
  }
  _mm256_store_pd(&buf.Control[4 * i], l.gain);
  if (block.DebugOut) {
    alignas(32) double volts[4];
    _mm256_store_pd(volts, v);
    block.DebugOut[i] = DebugReadout(volts[block.DebugBand]);
  }
}

// Level normalisation, four samples at a time.
Q7_AVX2 void Normalise(const TChannelBlock& block, TChannelBuffers& buf, TLaneCounts& n) {
  const TLanes level = Splat(block.Level);
  std::uint32_t i = 0;
  for (; i + 4 <= block.Count; i += 4)
    _mm256_store_pd(&buf.Sum[i], Quotient(_mm256_loadu_pd(block.In + i), level, n));
  for (; i < block.Count; ++i) buf.Sum[i] = ExtendedQuotient(block.In[i], block.Level);
}

// Expansion, band sum and output level, four samples at a time.
Q7_AVX2 void Output(const TChannelBlock& block, const TChannelBuffers& buf, TLaneCounts& n) {
  const TLanes level = Splat(block.Level);
  std::uint32_t i = 0;
  for (; i + 4 <= block.Count; i += 4) {
    TLanes a = Expanded(buf, i, n), b = Expanded(buf, i + 1, n), c = Expanded(buf, i + 2, n),
           d = Expanded(buf, i + 3, n);
    Transpose(a, b, c, d);
    _mm256_storeu_pd(block.Out + i, Product(SumOfFour(a, b, c, d, n), level, n));
  }
  for (; i < block.Count; ++i) {
    alignas(32) double band[4];
    _mm256_store_pd(band, Expanded(buf, i, n));
    block.Out[i] = ExtendedProduct(ExtendedSumOfFour(band[0], band[1], band[2], band[3]), block.Level);
  }
}

Q7_AVX2 void Process(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  TLaneCounts n;
  Normalise(block, buf, n);
  TFilterLanes filters;
  LoadFilters(filters, block);
  for (std::uint32_t i = 0; i < block.Count; ++i) FilterStep(filters, buf, i, n);
  StoreFilters(filters);
  TLoopLanes loops;
  LoadLoops(loops, block);
  for (std::uint32_t i = 0; i < block.Count; ++i) LoopStep(loops, buf, i, block, n);
  StoreLoops(loops);
  Output(block, buf, n);
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

}  // namespace

// A plain call into the vector code: baseline code never inlines it.
void ProcessChannelAvx2(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  Process(block, buf, counts);
}

}  // namespace q7
