#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "LaneOps.h"

// Eight lanes in two AVX2 registers, q7::avx2pair: the lane file's
// operations of LaneOps.h, each done on both halves in turn. Two channels'
// bands then go through the kernel operation by operation side by side, so
// that the processor has two independent chains to overlap where one
// channel's four lanes leave it waiting on the last result. Each half is
// the AVX2 operation itself, so every lane gets the doubles it gets there.

#define Q7_ATTR_avx2pair Q7_AVX2

namespace q7::avx2pair {

inline constexpr std::size_t kWidth = 8;

// Lanes 0-3 in lo (the first channel), 4-7 in hi.
struct TLanes {
  __m256d lo, hi;
};
using TMask = TLanes;  // all ones in the lanes where a condition holds
struct TIndex {
  __m256i lo, hi;
};

Q7_AVX2 inline TLanes operator+(const TLanes a, const TLanes b) { return {a.lo + b.lo, a.hi + b.hi}; }
Q7_AVX2 inline TLanes operator-(const TLanes a, const TLanes b) { return {a.lo - b.lo, a.hi - b.hi}; }
Q7_AVX2 inline TLanes operator*(const TLanes a, const TLanes b) { return {a.lo * b.lo, a.hi * b.hi}; }
Q7_AVX2 inline TLanes operator/(const TLanes a, const TLanes b) { return {a.lo / b.lo, a.hi / b.hi}; }

Q7_AVX2 inline TLanes Splat(const double x) { return {avx2::Splat(x), avx2::Splat(x)}; }
Q7_AVX2 inline TLanes Zero() { return {avx2::Zero(), avx2::Zero()}; }
Q7_AVX2 inline TLanes Load(const double* p) { return {avx2::Load(p), avx2::Load(p + 4)}; }
Q7_AVX2 inline TLanes LoadU(const double* p) { return {avx2::LoadU(p), avx2::LoadU(p + 4)}; }
Q7_AVX2 inline void Store(double* p, const TLanes v) {
  avx2::Store(p, v.lo);
  avx2::Store(p + 4, v.hi);
}

Q7_AVX2 inline TLanes Abs(const TLanes a) { return {avx2::Abs(a.lo), avx2::Abs(a.hi)}; }
Q7_AVX2 inline TLanes Negate(const TLanes a) { return {avx2::Negate(a.lo), avx2::Negate(a.hi)}; }
Q7_AVX2 inline TLanes Fma(const TLanes a, const TLanes b, const TLanes c) {
  return {avx2::Fma(a.lo, b.lo, c.lo), avx2::Fma(a.hi, b.hi, c.hi)};
}
Q7_AVX2 inline TLanes Fms(const TLanes a, const TLanes b, const TLanes c) {
  return {avx2::Fms(a.lo, b.lo, c.lo), avx2::Fms(a.hi, b.hi, c.hi)};
}
Q7_AVX2 inline TLanes Fnma(const TLanes a, const TLanes b, const TLanes c) {
  return {avx2::Fnma(a.lo, b.lo, c.lo), avx2::Fnma(a.hi, b.hi, c.hi)};
}
Q7_AVX2 inline TLanes Min(const TLanes a, const TLanes b) { return {avx2::Min(a.lo, b.lo), avx2::Min(a.hi, b.hi)}; }
Q7_AVX2 inline TLanes Max(const TLanes a, const TLanes b) { return {avx2::Max(a.lo, b.lo), avx2::Max(a.hi, b.hi)}; }

Q7_AVX2 inline TMask Less(const TLanes a, const TLanes b) { return {avx2::Less(a.lo, b.lo), avx2::Less(a.hi, b.hi)}; }
Q7_AVX2 inline TMask Greater(const TLanes a, const TLanes b) {
  return {avx2::Greater(a.lo, b.lo), avx2::Greater(a.hi, b.hi)};
}
Q7_AVX2 inline TMask AtLeast(const TLanes a, const TLanes b) {
  return {avx2::AtLeast(a.lo, b.lo), avx2::AtLeast(a.hi, b.hi)};
}
Q7_AVX2 inline TMask Equal(const TLanes a, const TLanes b) {
  return {avx2::Equal(a.lo, b.lo), avx2::Equal(a.hi, b.hi)};
}
Q7_AVX2 inline TMask NotEqual(const TLanes a, const TLanes b) {
  return {avx2::NotEqual(a.lo, b.lo), avx2::NotEqual(a.hi, b.hi)};
}
Q7_AVX2 inline TMask And(const TMask a, const TMask b) { return {avx2::And(a.lo, b.lo), avx2::And(a.hi, b.hi)}; }
Q7_AVX2 inline TMask Or(const TMask a, const TMask b) { return {avx2::Or(a.lo, b.lo), avx2::Or(a.hi, b.hi)}; }
Q7_AVX2 inline TMask AndNot(const TMask a, const TMask b) {
  return {avx2::AndNot(a.lo, b.lo), avx2::AndNot(a.hi, b.hi)};
}
Q7_AVX2 inline unsigned Bits(const TMask m) { return avx2::Bits(m.lo) | avx2::Bits(m.hi) << 4; }
Q7_AVX2 inline TMask MaskOf(const unsigned bits) { return {avx2::MaskOf(bits & 15u), avx2::MaskOf(bits >> 4)}; }
Q7_AVX2 inline TLanes Blend(const TMask m, const TLanes a, const TLanes b) {
  return {avx2::Blend(m.lo, a.lo, b.lo), avx2::Blend(m.hi, a.hi, b.hi)};
}
Q7_AVX2 inline TLanes Keep(const TMask m, const TLanes a) { return {avx2::Keep(m.lo, a.lo), avx2::Keep(m.hi, a.hi)}; }

Q7_AVX2 inline TLanes HalfUlp(const TLanes hi) { return {avx2::HalfUlp(hi.lo), avx2::HalfUlp(hi.hi)}; }
Q7_AVX2 inline TMask PowerOfTwo(const TLanes hi) { return {avx2::PowerOfTwo(hi.lo), avx2::PowerOfTwo(hi.hi)}; }

Q7_AVX2 inline TIndex ShiftedIndex(const TLanes shifted, const TLanes shifter, const std::int64_t first) {
  return {avx2::ShiftedIndex(shifted.lo, shifter.lo, first), avx2::ShiftedIndex(shifted.hi, shifter.hi, first)};
}
Q7_AVX2 inline TLanes Gather(const double* table, const TIndex index) {
  return {avx2::Gather(table, index.lo), avx2::Gather(table, index.hi)};
}
Q7_AVX2 inline TIndex CountBelow14(const TLanes x, const double* bounds) {
  return {avx2::CountBelow14(x.lo, bounds), avx2::CountBelow14(x.hi, bounds)};
}
// Each half holds bands A to D.
Q7_AVX2 inline TIndex BandRow(const TIndex index, const std::int64_t stride) {
  return {avx2::BandRow(index.lo, stride), avx2::BandRow(index.hi, stride)};
}
Q7_AVX2 inline TMask IndexBelow(const TIndex index, const std::int64_t limit) {
  return {avx2::IndexBelow(index.lo, limit), avx2::IndexBelow(index.hi, limit)};
}

// Sample layout of ChannelLanes-inl.h: two channels, bands A to D of the
// first in lo.
Q7_AVX2 inline TLanes SplatEach(const std::array<double, 2>& x) { return {avx2::Splat(x[0]), avx2::Splat(x[1])}; }
Q7_AVX2 inline TLanes LoadQuads(const std::array<double*, 2>& p) { return {avx2::Load(p[0]), avx2::Load(p[1])}; }
Q7_AVX2 inline void StoreQuads(const std::array<double*, 2>& p, const TLanes v) {
  avx2::Store(p[0], v.lo);
  avx2::Store(p[1], v.hi);
}

}  // namespace q7::avx2pair
