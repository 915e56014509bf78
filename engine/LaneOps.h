#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The handful of vector operations the extended-precision arithmetic is
// written in, one namespace per target: q7::avx2 (four lanes, AVX2 + FMA)
// and q7::avx512 (eight lanes, AVX-512); LanePairOps.h adds q7::avx2pair
// (eight lanes in two AVX2 registers) on top of q7::avx2. The arithmetic itself
// (DoubleDouble-inl.h, ExtendedLanes-inl.h, ChannelLanes-inl.h) is written
// once on these names and compiled for each target, so both give the same
// doubles lane by lane.
//
// Only code compiled for the target's instruction set may call these; every
// function carries its target attribute, so the rest of the program stays
// baseline x86-64 and the kernel is chosen at run time. + - * / on the
// register types are the compiler's lane-wise operations.

#define Q7_AVX2 __attribute__((target("avx2,fma")))
#define Q7_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl")))

// A lane file (*-inl.h) is compiled once per target: whoever includes it
// names the target first, `#define Q7_TARGET avx2` (or avx512). The file
// then opens namespace q7::Q7_TARGET, where that target's operations below
// live, and marks each of its functions Q7_ATTR, the target's attribute.
#define Q7_ATTR_avx2 Q7_AVX2
#define Q7_ATTR_avx512 Q7_AVX512
#define Q7_ATTR_OF_(target) Q7_ATTR_##target
#define Q7_ATTR_OF(target) Q7_ATTR_OF_(target)
#define Q7_ATTR Q7_ATTR_OF(Q7_TARGET)

namespace q7 {

// Rounded results decided and recomputed; shared by both targets.
struct TLaneCounts {
  std::uint64_t lanes = 0;
  std::uint64_t fallbacks = 0;
};

namespace avx2 {

inline constexpr std::size_t kWidth = 4;
using TLanes = __m256d;
using TMask = __m256d;  // all ones in the lanes where a condition holds
using TIndex = __m256i;

Q7_AVX2 inline TLanes Splat(const double x) { return _mm256_set1_pd(x); }
Q7_AVX2 inline TLanes Zero() { return _mm256_setzero_pd(); }
Q7_AVX2 inline TLanes Load(const double* p) { return _mm256_load_pd(p); }
Q7_AVX2 inline TLanes LoadU(const double* p) { return _mm256_loadu_pd(p); }
Q7_AVX2 inline void Store(double* p, const TLanes v) { _mm256_store_pd(p, v); }
Q7_AVX2 inline void StoreU(double* p, const TLanes v) { _mm256_storeu_pd(p, v); }

Q7_AVX2 inline TLanes Abs(const TLanes a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
Q7_AVX2 inline TLanes Negate(const TLanes a) { return _mm256_xor_pd(_mm256_set1_pd(-0.0), a); }
// a b + c, a b - c and c - a b, each rounded once.
Q7_AVX2 inline TLanes Fma(const TLanes a, const TLanes b, const TLanes c) { return _mm256_fmadd_pd(a, b, c); }
Q7_AVX2 inline TLanes Fms(const TLanes a, const TLanes b, const TLanes c) { return _mm256_fmsub_pd(a, b, c); }
Q7_AVX2 inline TLanes Fnma(const TLanes a, const TLanes b, const TLanes c) { return _mm256_fnmadd_pd(a, b, c); }
// The second operand where the first is a NaN.
Q7_AVX2 inline TLanes Min(const TLanes a, const TLanes b) { return _mm256_min_pd(a, b); }
Q7_AVX2 inline TLanes Max(const TLanes a, const TLanes b) { return _mm256_max_pd(a, b); }

// Ordered comparisons are false for NaN; NotEqual is true for it.
Q7_AVX2 inline TMask Less(const TLanes a, const TLanes b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
Q7_AVX2 inline TMask Greater(const TLanes a, const TLanes b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
Q7_AVX2 inline TMask AtLeast(const TLanes a, const TLanes b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
Q7_AVX2 inline TMask Equal(const TLanes a, const TLanes b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
Q7_AVX2 inline TMask NotEqual(const TLanes a, const TLanes b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
Q7_AVX2 inline TMask And(const TMask a, const TMask b) { return _mm256_and_pd(a, b); }
Q7_AVX2 inline TMask Or(const TMask a, const TMask b) { return _mm256_or_pd(a, b); }
// b where a does not hold.
Q7_AVX2 inline TMask AndNot(const TMask a, const TMask b) { return _mm256_andnot_pd(a, b); }
Q7_AVX2 inline unsigned Bits(const TMask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
Q7_AVX2 inline TMask MaskOf(const unsigned bits) {
  const __m256i lane = _mm256_set_epi64x(8, 4, 2, 1);
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), lane), lane));
}
// b where m holds, else a.
Q7_AVX2 inline TLanes Blend(const TMask m, const TLanes a, const TLanes b) { return _mm256_blendv_pd(a, b, m); }
// a where m holds, else +0.
Q7_AVX2 inline TLanes Keep(const TMask m, const TLanes a) { return _mm256_and_pd(m, a); }

// 2^(e - 53) for 2^e <= |hi| < 2^(e+1); 0 for subnormals and zero, infinity
// for infinities and NaNs.
Q7_AVX2 inline TLanes HalfUlp(const TLanes hi) {
  const __m256i exponent =
      _mm256_and_si256(_mm256_castpd_si256(hi), _mm256_set1_epi64x(0x7FF0000000000000));
  return _mm256_mul_pd(_mm256_castsi256_pd(exponent), _mm256_set1_pd(0x1p-53));
}
// Lanes whose significand field is zero: powers of two, zeros, infinities.
Q7_AVX2 inline TMask PowerOfTwo(const TLanes hi) {
  const __m256i significand =
      _mm256_and_si256(_mm256_castpd_si256(hi), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(significand, _mm256_setzero_si256()));
}

// The integer in the low bits of x + shifter (shifter = 1.5 2^52) minus
// `first`.
Q7_AVX2 inline TIndex ShiftedIndex(const TLanes shifted, const TLanes shifter, const std::int64_t first) {
  return _mm256_sub_epi64(_mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(shifter)),
                          _mm256_set1_epi64x(first));
}
Q7_AVX2 inline TLanes Gather(const double* table, const TIndex index) {
  return _mm256_i64gather_pd(table, index, 8);
}
// How many of bounds[0..13] lie below x, lane by lane. The fourteen
// comparisons are summed as a tree: the count sits on the loop's critical
// path.
Q7_AVX2 inline TIndex CountBelow14(const TLanes x, const double* bounds) {
  __m256i above[14];
  for (std::size_t k = 0; k < 14; ++k)
    above[k] = _mm256_castpd_si256(_mm256_cmp_pd(x, _mm256_set1_pd(bounds[k]), _CMP_GT_OQ));
  for (std::size_t width = 14; width > 1;) {
    std::size_t half = width / 2;
    for (std::size_t k = 0; k < half; ++k) above[k] = _mm256_add_epi64(above[2 * k], above[2 * k + 1]);
    if (width % 2) above[half++] = above[width - 1];
    width = half;
  }
  return _mm256_sub_epi64(_mm256_setzero_si256(), above[0]);
}
// index + stride times the lane's band (lane k holds band k mod 4).
Q7_AVX2 inline TIndex BandRow(const TIndex index, const std::int64_t stride) {
  return _mm256_add_epi64(index, _mm256_set_epi64x(3 * stride, 2 * stride, stride, 0));
}
Q7_AVX2 inline TMask IndexBelow(const TIndex index, const std::int64_t limit) {
  return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(limit), index));
}

// Sample layout of ChannelLanes-inl.h: one channel, bands A to D.
Q7_AVX2 inline TLanes SplatEach(const std::array<double, 1>& x) { return Splat(x[0]); }
Q7_AVX2 inline TLanes LoadQuads(const std::array<double*, 1>& p) { return Load(p[0]); }
Q7_AVX2 inline void StoreQuads(const std::array<double*, 1>& p, const TLanes v) { Store(p[0], v); }

}  // namespace avx2

namespace avx512 {

inline constexpr std::size_t kWidth = 8;
using TLanes = __m512d;
using TMask = __mmask8;  // bit k set where a condition holds in lane k
using TIndex = __m512i;

Q7_AVX512 inline TLanes Splat(const double x) { return _mm512_set1_pd(x); }
Q7_AVX512 inline TLanes Zero() { return _mm512_setzero_pd(); }
Q7_AVX512 inline TLanes Load(const double* p) { return _mm512_load_pd(p); }
Q7_AVX512 inline TLanes LoadU(const double* p) { return _mm512_loadu_pd(p); }
Q7_AVX512 inline void Store(double* p, const TLanes v) { _mm512_store_pd(p, v); }

Q7_AVX512 inline TLanes Abs(const TLanes a) { return _mm512_abs_pd(a); }
Q7_AVX512 inline TLanes Negate(const TLanes a) { return _mm512_xor_pd(_mm512_set1_pd(-0.0), a); }
Q7_AVX512 inline TLanes Fma(const TLanes a, const TLanes b, const TLanes c) { return _mm512_fmadd_pd(a, b, c); }
Q7_AVX512 inline TLanes Fms(const TLanes a, const TLanes b, const TLanes c) { return _mm512_fmsub_pd(a, b, c); }
Q7_AVX512 inline TLanes Fnma(const TLanes a, const TLanes b, const TLanes c) { return _mm512_fnmadd_pd(a, b, c); }
Q7_AVX512 inline TLanes Min(const TLanes a, const TLanes b) { return _mm512_min_pd(a, b); }
Q7_AVX512 inline TLanes Max(const TLanes a, const TLanes b) { return _mm512_max_pd(a, b); }

Q7_AVX512 inline TMask Less(const TLanes a, const TLanes b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
Q7_AVX512 inline TMask Greater(const TLanes a, const TLanes b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
Q7_AVX512 inline TMask AtLeast(const TLanes a, const TLanes b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
Q7_AVX512 inline TMask Equal(const TLanes a, const TLanes b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
Q7_AVX512 inline TMask NotEqual(const TLanes a, const TLanes b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
Q7_AVX512 inline TMask And(const TMask a, const TMask b) { return static_cast<TMask>(a & b); }
Q7_AVX512 inline TMask Or(const TMask a, const TMask b) { return static_cast<TMask>(a | b); }
Q7_AVX512 inline TMask AndNot(const TMask a, const TMask b) { return static_cast<TMask>(~a & b); }
Q7_AVX512 inline unsigned Bits(const TMask m) { return m; }
Q7_AVX512 inline TMask MaskOf(const unsigned bits) { return static_cast<TMask>(bits); }
Q7_AVX512 inline TLanes Blend(const TMask m, const TLanes a, const TLanes b) { return _mm512_mask_blend_pd(m, a, b); }
Q7_AVX512 inline TLanes Keep(const TMask m, const TLanes a) { return _mm512_maskz_mov_pd(m, a); }

Q7_AVX512 inline TLanes HalfUlp(const TLanes hi) {
  const __m512i exponent =
      _mm512_and_si512(_mm512_castpd_si512(hi), _mm512_set1_epi64(0x7FF0000000000000));
  return _mm512_mul_pd(_mm512_castsi512_pd(exponent), _mm512_set1_pd(0x1p-53));
}
Q7_AVX512 inline TMask PowerOfTwo(const TLanes hi) {
  return _mm512_testn_epi64_mask(_mm512_castpd_si512(hi), _mm512_set1_epi64(0x000FFFFFFFFFFFFF));
}

Q7_AVX512 inline TIndex ShiftedIndex(const TLanes shifted, const TLanes shifter, const std::int64_t first) {
  return _mm512_sub_epi64(_mm512_sub_epi64(_mm512_castpd_si512(shifted), _mm512_castpd_si512(shifter)),
                          _mm512_set1_epi64(first));
}
Q7_AVX512 inline TLanes Gather(const double* table, const TIndex index) {
  return _mm512_i64gather_pd(index, table, 8);
}
Q7_AVX512 inline TIndex CountBelow14(const TLanes x, const double* bounds) {
  __m512i above[14];
  for (std::size_t k = 0; k < 14; ++k)
    above[k] = _mm512_maskz_set1_epi64(_mm512_cmp_pd_mask(x, _mm512_set1_pd(bounds[k]), _CMP_GT_OQ), 1);
  for (std::size_t width = 14; width > 1;) {
    std::size_t half = width / 2;
    for (std::size_t k = 0; k < half; ++k) above[k] = _mm512_add_epi64(above[2 * k], above[2 * k + 1]);
    if (width % 2) above[half++] = above[width - 1];
    width = half;
  }
  return above[0];
}
Q7_AVX512 inline TIndex BandRow(const TIndex index, const std::int64_t stride) {
  return _mm512_add_epi64(index, _mm512_set_epi64(3 * stride, 2 * stride, stride, 0, 3 * stride,
                                                  2 * stride, stride, 0));
}
Q7_AVX512 inline TMask IndexBelow(const TIndex index, const std::int64_t limit) {
  return _mm512_cmplt_epi64_mask(index, _mm512_set1_epi64(limit));
}

// Sample layout of ChannelLanes-inl.h: two channels, bands A to D of the
// first in the low half.
Q7_AVX512 inline TLanes SplatEach(const std::array<double, 2>& x) {
  return _mm512_insertf64x4(_mm512_set1_pd(x[0]), _mm256_set1_pd(x[1]), 1);
}
Q7_AVX512 inline TLanes LoadQuads(const std::array<double*, 2>& p) {
  return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(p[0])), _mm256_load_pd(p[1]), 1);
}
Q7_AVX512 inline void StoreQuads(const std::array<double*, 2>& p, const TLanes v) {
  _mm256_store_pd(p[0], _mm512_castpd512_pd256(v));
  _mm256_store_pd(p[1], _mm512_extractf64x4_pd(v, 1));
}

}  // namespace avx512
}  // namespace q7
