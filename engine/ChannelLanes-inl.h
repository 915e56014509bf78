// The per-sample work of the vector kernels: the filters (no feedback) and
// the feedback loops, with every band of kChannels channels side by side,
// lane 4c + b holding channel c's band b.
//
// Compiled once per target (LanesAvx2.h, LanesAvx2Pair.h, LanesAvx512.h); no
// include guard.
// Expects from its includer:
// - Q7_TARGET, the target's name (avx2, avx2pair or avx512), defined before it;
// and takes from LaneOps.h (LanePairOps.h for avx2pair), in namespace
// q7::Q7_TARGET, the target's lane type TLanes, its width kWidth, its
// operations and its sample layout (SplatEach, LoadQuads, StoreQuads), and
// from ExtendedLanes-inl.h, for the same target, the extended-precision
// expressions. Everything here goes into that namespace, each function marked
// Q7_ATTR.

#ifndef Q7_TARGET
#error "ChannelLanes-inl.h: define Q7_TARGET (avx2, avx2pair or avx512) before including it"
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "ChannelKernel.h"
#include "ExtendedLanes-inl.h"
#include "LaneOps.h"
#include "bandcontrol.h"
#include "leadlagfilt.h"

namespace q7::Q7_TARGET {

inline constexpr std::size_t kChannels = kWidth / 4;

// The channels of one register: their blocks and working memory.
struct TLaneChannels {
  std::array<const TChannelBlock*, kChannels> block;
  std::array<TChannelBuffers*, kChannels> buf;
};

// The field is named on the object's type, which a coefficient of a section
// inherits from its row: T comes from the objects alone.
template <typename T>
Q7_ATTR inline TLanes LaneField(const std::array<T*, kWidth>& s, std::type_identity_t<double T::*> field) {
  alignas(64) double v[kWidth];
  for (std::size_t k = 0; k < kWidth; ++k) v[k] = s[k]->*field;
  return Load(v);
}

template <typename T>
Q7_ATTR inline void StoreLaneField(const TLanes l, const std::array<T*, kWidth>& s,
                                  std::type_identity_t<double T::*> field) {
  alignas(64) double v[kWidth];
  Store(v, l);
  for (std::size_t k = 0; k < kWidth; ++k) s[k]->*field = v[k];
}

Q7_ATTR inline TSectionLanes LoadSections(const std::array<TFilterSection*, kWidth>& s) {
  return {LaneField(s, &TFilterSection::B0), LaneField(s, &TFilterSection::B1),
          LaneField(s, &TFilterSection::A1), LaneField(s, &TFilterSection::B2),
          LaneField(s, &TFilterSection::A2), LaneField(s, &TFilterSection::Gain),
          LaneField(s, &TFilterSection::X1), LaneField(s, &TFilterSection::Y1),
          LaneField(s, &TFilterSection::X2), LaneField(s, &TFilterSection::Y2)};
}

// After a step X0 equals X1; a first-order step leaves X2 and Y2 alone.
Q7_ATTR inline void StoreSections(const TSectionLanes& l, const std::array<TFilterSection*, kWidth>& s,
                                  const bool secondOrder) {
  StoreLaneField(l.x1, s, &TFilterSection::X0);
  StoreLaneField(l.x1, s, &TFilterSection::X1);
  StoreLaneField(l.y1, s, &TFilterSection::Y1);
  if (secondOrder) {
    StoreLaneField(l.x2, s, &TFilterSection::X2);
    StoreLaneField(l.y2, s, &TFilterSection::Y2);
  }
}

// Each lane's band control unit.
Q7_ATTR inline std::array<TBandControl*, kWidth> LaneControls(const TLaneChannels& ch) {
  std::array<TBandControl*, kWidth> c;
  for (std::size_t k = 0; k < kWidth; ++k) c[k] = &ch.block[k / 4]->Controls[k % 4];
  return c;
}

// The filters of the channels in lanes: the control paths' five sections and
// the band filters' two.
struct TFilterLanes {
  std::array<TFilterSection*, kWidth> fo1, so1, fo2, so2, fo3, first, second;
  TSectionLanes f1, s1, f2, s2, f3, bf, bs;
  TLanes bandScale;
};

Q7_ATTR inline void LoadFilters(TFilterLanes& f, const TLaneChannels& ch) {
  const std::array<TBandControl*, kWidth> c = LaneControls(ch);
  alignas(64) double scale[kWidth];
  for (std::size_t k = 0; k < kWidth; ++k) {
    f.fo1[k] = &c[k]->FirstOrder1;
    f.so1[k] = &c[k]->SecondOrder1;
    f.fo2[k] = &c[k]->FirstOrder2;
    f.so2[k] = &c[k]->SecondOrder2;
    f.fo3[k] = &c[k]->FirstOrder3;
    f.first[k] = &ch.block[k / 4]->Sections[2 * (k % 4)];
    f.second[k] = &ch.block[k / 4]->Sections[2 * (k % 4) + 1];
    scale[k] = kBandScaleFactors[k % 4];
  }
  f.bandScale = Load(scale);
  f.f1 = LoadSections(f.fo1);
  f.s1 = LoadSections(f.so1);
  f.f2 = LoadSections(f.fo2);
  f.s2 = LoadSections(f.so2);
  f.f3 = LoadSections(f.fo3);
  f.bf = LoadSections(f.first);
  f.bs = LoadSections(f.second);
}

Q7_ATTR inline void StoreFilters(const TFilterLanes& f) {
  StoreSections(f.f1, f.fo1, false);
  StoreSections(f.s1, f.so1, true);
  StoreSections(f.f2, f.fo2, false);
  StoreSections(f.s2, f.so2, true);
  StoreSections(f.f3, f.fo3, false);
  StoreSections(f.bf, f.first, false);
  StoreSections(f.bs, f.second, false);
}

// Where sample i's four values of each channel are kept in `field`.
Q7_ATTR inline std::array<double*, kChannels> Quads(const TLaneChannels& ch,
                                                    std::array<double, 4 * kMaxKernelFrames> TChannelBuffers::*field,
                                                    const std::uint32_t i) {
  std::array<double*, kChannels> p;
  for (std::size_t c = 0; c < kChannels; ++c) p[c] = &(ch.buf[c]->*field)[4 * i];
  return p;
}

// The filters as a pipeline of stages, each stage one section (the first
// stage the input scaling and the first band filter), each carried on a
// later sample than the stage before it: one step runs stage k on sample
// j - k, taking what stage k - 1 left in its latch on the step before.
// Within a step the stages are then independent, so the processor overlaps
// them, where sample by sample each section would wait on the one before.
// Every section still sees its samples in order, through the same
// operations, so the values are those of the plain order.
inline constexpr std::uint32_t kFilterStages = 6;

struct TFilterLatches {
  TLanes scaled, firstBand, path1, path2, path3, path4;
};

// Step j of frames [from, to): stage k works on sample j - k where that lies
// in them. Stages run last first, so each reads its latch before the stage
// before it refills it.
Q7_ATTR inline void FilterStep(TFilterLanes& f, TFilterLatches& l, const TLaneChannels& ch,
                               const std::uint32_t j, const std::uint32_t from, const std::uint32_t to,
                               TLaneCounts& n) {
  const auto active = [&](const std::uint32_t k) { return j >= from + k && j < to + k; };
  if (active(5)) StoreQuads(Quads(ch, &TChannelBuffers::Control, j - 5), FirstOrder(f.f3, l.path4, n));
  if (active(4)) l.path4 = SecondOrder(f.s2, l.path3, n);
  if (active(3)) l.path3 = FirstOrder(f.f2, l.path2, n);
  if (active(2)) l.path2 = SecondOrder(f.s1, l.path1, n);
  if (active(1)) {
    l.path1 = FirstOrder(f.f1, l.scaled, n);
    StoreQuads(Quads(ch, &TChannelBuffers::Band, j - 1), FirstOrder(f.bs, l.firstBand, n));
  }
  if (active(0)) {
    std::array<double, kChannels> sums;
    for (std::size_t c = 0; c < kChannels; ++c) sums[c] = ch.buf[c]->Sum[j];
    const TLanes sum = SplatEach(sums);
    l.scaled = Product(Product(sum, f.bandScale, n), Splat(InputScale), n);
    l.firstBand = FirstOrder(f.bf, sum, n);
  }
}

// Frames [from, to) through the filters: the filtered control signal into
// Control, the band signals into Band; the filters' state carried on, the
// pipeline drained at the end. Several groups of channels go step by step
// side by side.
template <std::size_t N>
Q7_ATTR inline void FilterPass(const std::array<TLaneChannels, N>& ch, const std::uint32_t from,
                               const std::uint32_t to, TLaneCounts& n) {
  std::array<TFilterLanes, N> filters;
  std::array<TFilterLatches, N> latches;
  for (std::size_t g = 0; g < N; ++g) {
    LoadFilters(filters[g], ch[g]);
    latches[g] = {Zero(), Zero(), Zero(), Zero(), Zero(), Zero()};  // each written before it is read
  }
  for (std::uint32_t j = from; j < to + kFilterStages - 1; ++j)
    for (std::size_t g = 0; g < N; ++g) FilterStep(filters[g], latches[g], ch[g], j, from, to, n);
  for (std::size_t g = 0; g < N; ++g) StoreFilters(filters[g]);
}

Q7_ATTR inline void FilterPass(const TLaneChannels& ch, const std::uint32_t from, const std::uint32_t to,
                               TLaneCounts& n) {
  FilterPass(std::array<TLaneChannels, 1>{ch}, from, to, n);
}

// The channels' feedback loops in lanes.
struct TLoopLanes {
  std::array<TBandControl*, kWidth> controls;
  TLanes gain, voltage, detector, rectified, chargeStep;
  TLanes discharge, minVoltage, maxVoltage, gainVoltage;
  double rates[kWidth], capacitances[kWidth];
  TChargeScale chargeScale;
};

Q7_ATTR inline void LoadLoops(TLoopLanes& l, const TLaneChannels& ch) {
  l.controls = LaneControls(ch);
  l.gain = LaneField(l.controls, &TBandControl::GainFactor);
  l.voltage = LaneField(l.controls, &TBandControl::ControlVoltage);
  l.detector = LaneField(l.controls, &TBandControl::Detector);
  l.rectified = LaneField(l.controls, &TBandControl::Rectified);
  l.chargeStep = LaneField(l.controls, &TBandControl::ChargeStep);
  l.discharge = LaneField(l.controls, &TBandControl::DischargeStep);
  l.minVoltage = LaneField(l.controls, &TBandControl::MinVoltage);
  l.maxVoltage = LaneField(l.controls, &TBandControl::MaxVoltage);
  // The gain factor is only known to match its voltage once computed here.
  l.gainVoltage = Splat(std::numeric_limits<double>::quiet_NaN());
  for (std::size_t k = 0; k < kWidth; ++k) {
    l.rates[k] = l.controls[k]->SampleRate;
    l.capacitances[k] = l.controls[k]->Capacitance;
  }
  l.chargeScale = ChargeScale(LoadU(l.rates), LoadU(l.capacitances));
}

Q7_ATTR inline void StoreLoops(const TLoopLanes& l) {
  StoreLaneField(l.gain, l.controls, &TBandControl::GainFactor);
  StoreLaneField(l.voltage, l.controls, &TBandControl::ControlVoltage);
  StoreLaneField(l.detector, l.controls, &TBandControl::Detector);
  StoreLaneField(l.rectified, l.controls, &TBandControl::Rectified);
  StoreLaneField(l.chargeStep, l.controls, &TBandControl::ChargeStep);
}

// Sample i of the loops: the filtered control signal in, the gain factor
// out (in place); the power of ten only where the voltage moved.
// Inlined: a call would keep the loops' state in memory across it.
Q7_ATTR inline __attribute__((always_inline)) void LoopStep(TLoopLanes& l, const TLaneChannels& ch,
                                                           const std::uint32_t i, TLaneCounts& n) {
  const std::array<double*, kChannels> control = Quads(ch, &TChannelBuffers::Control, i);
  // The filtered signal may come from another core: ask for it early.
  const std::uint32_t ahead = std::min<std::uint32_t>(i + 16, kMaxKernelFrames - 1);
  for (std::size_t c = 0; c < kChannels; ++c) __builtin_prefetch(&ch.buf[c]->Control[4 * ahead], 1);
  l.detector = SquareScaled(LoadQuads(control), l.gain, n);
  // Min and Max return their second operand when the first is a NaN, so a
  // NaN ends up at the positive clip level, as in the unit's step.
  l.detector = Max(Min(l.detector, Splat(ClipLevel)), Splat(-ClipLevel));
  l.rectified = Abs(l.detector);
  Charge(ElementCurrent(l.rectified, n), l.chargeScale, l.rates, l.capacitances, l.voltage,
         l.chargeStep, n);
  TLanes v = Difference(l.voltage, l.discharge, n, l.minVoltage, l.maxVoltage);
  v = Blend(Less(v, l.minVoltage), v, l.minVoltage);
  v = Blend(Greater(v, l.maxVoltage), v, l.maxVoltage);
  l.voltage = v;
  const unsigned moved = Bits(NotEqual(v, l.gainVoltage));
  if (moved) {
    l.gain = GainLaw(v, l.gain, moved, n);
    l.gainVoltage = v;
  }
  StoreQuads(control, l.gain);
  for (std::size_t c = 0; c < kChannels; ++c) {
    const TChannelBlock& block = *ch.block[c];
    if (block.DebugOut) {
      alignas(64) double volts[kWidth];
      Store(volts, v);
      block.DebugOut[i] = DebugReadout(volts[4 * c + block.DebugBand]);
    }
  }
}

// Frames [from, to) through the loops: Control's filtered control signal
// replaced by the gain factor; the loops' state carried on. Several groups
// of channels go side by side, as in FilterPass.
template <std::size_t N>
Q7_ATTR inline void LoopPass(const std::array<TLaneChannels, N>& ch, const std::uint32_t from,
                             const std::uint32_t to, TLaneCounts& n) {
  std::array<TLoopLanes, N> loops;
  for (std::size_t g = 0; g < N; ++g) LoadLoops(loops[g], ch[g]);
  for (std::uint32_t i = from; i < to; ++i)
    for (std::size_t g = 0; g < N; ++g) LoopStep(loops[g], ch[g], i, n);
  for (std::size_t g = 0; g < N; ++g) StoreLoops(loops[g]);
}

Q7_ATTR inline void LoopPass(const TLaneChannels& ch, const std::uint32_t from, const std::uint32_t to,
                             TLaneCounts& n) {
  LoopPass(std::array<TLaneChannels, 1>{ch}, from, to, n);
}

}  // namespace q7::Q7_TARGET
