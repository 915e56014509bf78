#pragma once

#include <immintrin.h>

// Double-double arithmetic on four lanes (AVX2 + FMA) and the test that
// decides, lane by lane, whether an approximation settles the double that an
// extended-precision (x87, 64-bit significand) evaluation of the same
// expression rounds to.
//
// Only code compiled for AVX2 and FMA may call these; every function carries
// the target attribute, so the rest of the program stays baseline x86-64 and
// the vector kernel is chosen at run time.
//
// Notation: RN = round to nearest double (53 bits), RN64 = round to nearest
// with a 64-bit significand (x87 extended), u = 2^-53, v = 2^-64.
//
// | operation   | flops | result                                  |
// |-------------|-------|-----------------------------------------|
// | TwoSum      | 6     | s + e = a + b exactly                   |
// | FastTwoSum  | 3     | s + e = a + b exactly, |a| >= |b|       |
// | TwoProd     | 2     | p + e = a * b exactly, no underflow     |
// | RoundsTo    | 7     | whether RN(w) = hi for all w within E   |

#define Q7_AVX2 __attribute__((target("avx2,fma")))

namespace q7::dd {

using TLanes = __m256d;

Q7_AVX2 inline TLanes Splat(const double x) { return _mm256_set1_pd(x); }

Q7_AVX2 inline TLanes Abs(const TLanes a) {
  return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
}

Q7_AVX2 inline TLanes Negate(const TLanes a) { return _mm256_xor_pd(_mm256_set1_pd(-0.0), a); }

// TwoSum (Knuth, TAOCP vol. 2, 4.2.2, theorem B; Møller 1965).
// Precondition: no overflow. Guarantee: s = RN(a + b) and s + e = a + b
// exactly, for any finite a and b, subnormal ones included.
Q7_AVX2 inline void TwoSum(const TLanes a, const TLanes b, TLanes& s, TLanes& e) {
  s = _mm256_add_pd(a, b);
  const TLanes bb = _mm256_sub_pd(s, a);
  const TLanes ab = _mm256_sub_pd(s, bb);
  e = _mm256_add_pd(_mm256_sub_pd(a, ab), _mm256_sub_pd(b, bb));
}

// FastTwoSum (Dekker 1971). Precondition: a = 0 or the exponent of a is at
// least that of b; no overflow. Guarantee: s = RN(a + b), s + e = a + b
// exactly.
Q7_AVX2 inline void FastTwoSum(const TLanes a, const TLanes b, TLanes& s, TLanes& e) {
  s = _mm256_add_pd(a, b);
  e = _mm256_sub_pd(b, _mm256_sub_pd(s, a));
}

// TwoProd with a fused multiply-add (Ogita, Rump, Oishi 2005, algorithm 3.5).
// Precondition: no overflow, and |a * b| >= 2^-969 so that the error term
// does not underflow. Guarantee: p = RN(a * b), p + e = a * b exactly.
// Below 2^-969 the guarantee weakens to |p + e - a * b| <= 2^-1075; callers
// that sum several products absorb this in their bound (see RoundsTo).
Q7_AVX2 inline void TwoProd(const TLanes a, const TLanes b, TLanes& p, TLanes& e) {
  p = _mm256_mul_pd(a, b);
  e = _mm256_fmsub_pd(a, b, p);
}

// Magnitudes within which every bound below holds: from kTiny, products'
// error terms (at most 2^-1075 each when they underflow) are below 2^-270
// of any bound, and up to kHuge nothing overflows.
inline constexpr double kTiny = 0x1p-800;
inline constexpr double kHuge = 0x1p1000;

// Half an ulp of |hi|, 2^(e - 53) for 2^e <= |hi| < 2^(e+1); 0 for
// subnormals and zero, infinity for infinities and NaNs.
Q7_AVX2 inline TLanes HalfUlp(const TLanes hi) {
  const __m256i exponent =
      _mm256_and_si256(_mm256_castpd_si256(hi), _mm256_set1_epi64x(0x7FF0000000000000));
  return _mm256_mul_pd(_mm256_castsi256_pd(exponent), _mm256_set1_pd(0x1p-53));
}

// Lanes where hi is a power of two (or zero): the gap below it is half the
// gap above, so the symmetric test below does not apply.
Q7_AVX2 inline TLanes PowerOfTwo(const TLanes hi) {
  const __m256i significand =
      _mm256_and_si256(_mm256_castpd_si256(hi), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(significand, _mm256_setzero_si256()));
}

// The decision. Given hi = RN(hi + lo) (as TwoSum and FastTwoSum deliver),
// a magnitude m with kTiny <= m < kHuge that bounds the operands, so that
// |hi| <= 2 m unless an operation overflowed (then m >= kHuge or m is not
// finite), and a bound E = m * scale on the distance between hi + lo and the
// value w that the extended evaluation holds before its final rounding:
//
//   if |lo| + E < HalfUlp(hi) and hi is not a power of two,
//   then RN(w) = hi.
//
// Proof: |w - hi| <= |lo| + E < HalfUlp(hi). As hi is not a power of two,
// both neighbouring doubles lie 2 HalfUlp(hi) away, so w is strictly nearer
// to hi than to either of them: no tie, and RN(w) = hi. The sum |lo| + E is
// itself rounded; since HalfUlp(hi) is a double and rounding is monotonic,
// RN(|lo| + E) < HalfUlp(hi) implies |lo| + E < HalfUlp(hi).
//
// Every comparison is false for NaN, and m must lie below kHuge, so a lane
// with a NaN or an overflow is never accepted. Returns an all-ones mask in the lanes that are decided.
Q7_AVX2 inline TLanes RoundsTo(const TLanes hi, const TLanes lo, const TLanes m, const double scale) {
  const TLanes inRange = _mm256_and_pd(_mm256_cmp_pd(m, Splat(kTiny), _CMP_GE_OQ),
                                       _mm256_cmp_pd(m, Splat(kHuge), _CMP_LT_OQ));
  const TLanes slack = _mm256_fmadd_pd(m, Splat(scale), Abs(lo));
  const TLanes decided = _mm256_cmp_pd(slack, HalfUlp(hi), _CMP_LT_OQ);
  return _mm256_andnot_pd(PowerOfTwo(hi), _mm256_and_pd(inRange, decided));
}

// Lanes (bits 0..3) that are not decided.
Q7_AVX2 inline unsigned Undecided(const TLanes decidedMask) {
  return static_cast<unsigned>(~_mm256_movemask_pd(decidedMask)) & 0xFu;
}

}  // namespace q7::dd
