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

  // The control paths' filters and the band filters, the four bands side by
  // side; neither depends on the gain, and the two chains overlap.
  {
    TSectionLanes f1 = LoadSections(fo1), s1 = LoadSections(so1), f2 = LoadSections(fo2),
                  s2 = LoadSections(so2), f3 = LoadSections(fo3);
    TSectionLanes bf = LoadSections(first), bs = LoadSections(second);
    const TLanes bandScale = Gather(BandScaleFactors), inputScale = Splat(InputScale);
    for (i = 0; i < count; ++i) {
      const TLanes sum = Splat(buf.Sum[i]);
      TLanes x = Product(Product(sum, bandScale, n), inputScale, n);
      const TLanes band = FirstOrder(bs, FirstOrder(bf, sum, n), n);
      x = FirstOrder(f1, x, n);
      x = SecondOrder(s1, x, n);
      x = FirstOrder(f2, x, n);
      x = SecondOrder(s2, x, n);
      x = FirstOrder(f3, x, n);
      _mm256_store_pd(&buf.Control[4 * i], x);
      _mm256_store_pd(&buf.Band[4 * i], band);
    }
    StoreSections(f1, fo1, false);
    StoreSections(s1, so1, true);
    StoreSections(f2, fo2, false);
    StoreSections(s2, so2, true);
    StoreSections(f3, fo3, false);
    StoreSections(bf, first, false);
    StoreSections(bs, second, false);
  }

  // The feedback loops, the four bands side by side; the power of ten only
  // where the voltage moved.
  {
    TLanes gain = ControlField(controls, &TBandControl::GainFactor), voltage = ControlField(controls, &TBandControl::ControlVoltage);
    TLanes detector = ControlField(controls, &TBandControl::Detector), rectified = ControlField(controls, &TBandControl::Rectified);
    TLanes chargeStep = ControlField(controls, &TBandControl::ChargeStep);
    const TLanes discharge = ControlField(controls, &TBandControl::DischargeStep);
    const TLanes minVoltage = ControlField(controls, &TBandControl::MinVoltage), maxVoltage = ControlField(controls, &TBandControl::MaxVoltage);
    const TLanes clip = Splat(ClipLevel);
    const double rates[4] = {controls[0].SampleRate, controls[1].SampleRate, controls[2].SampleRate,
                             controls[3].SampleRate};
    const double capacitances[4] = {controls[0].Capacitance, controls[1].Capacitance,
                                    controls[2].Capacitance, controls[3].Capacitance};
    const TChargeScale chargeScale =
        ChargeScale(_mm256_loadu_pd(rates), _mm256_loadu_pd(capacitances));
    TLanes gainVoltage = Splat(std::numeric_limits<double>::quiet_NaN());

    for (i = 0; i < count; ++i) {
      detector = SquareScaled(_mm256_load_pd(&buf.Control[4 * i]), gain, n);
      // min and max return their second operand when the first is a NaN,
      // so a NaN ends up at the positive clip level, as in the unit's step.
      detector = _mm256_max_pd(_mm256_min_pd(detector, clip), Negate(clip));
      rectified = Abs(detector);
      Charge(ElementCurrent(rectified, n), chargeScale, rates, capacitances, voltage, chargeStep, n);
      voltage = Difference(voltage, discharge, n);
      voltage = _mm256_blendv_pd(voltage, minVoltage, _mm256_cmp_pd(voltage, minVoltage, _CMP_LT_OQ));
      voltage = _mm256_blendv_pd(voltage, maxVoltage, _mm256_cmp_pd(voltage, maxVoltage, _CMP_GT_OQ));
      const unsigned moved = static_cast<unsigned>(
          _mm256_movemask_pd(_mm256_cmp_pd(voltage, gainVoltage, _CMP_NEQ_UQ)));
      if (moved) {
        gain = GainLaw(voltage, gain, moved, n);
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

  // Expansion, band sum and output level, four samples at a time.
  for (i = 0; i + 4 <= count; i += 4) {
    TLanes a = Expanded(buf, i, n), b = Expanded(buf, i + 1, n), c = Expanded(buf, i + 2, n), d = Expanded(buf, i + 3, n);
    Transpose(a, b, c, d);
    _mm256_storeu_pd(block.Out + i, Product(SumOfFour(a, b, c, d, n), level, n));
  }
  for (; i < count; ++i) {
    alignas(32) double band[4];
    _mm256_store_pd(band, Expanded(buf, i, n));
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
