// Double-double arithmetic on the lanes of one register and the test that
// decides, lane by lane, whether an approximation settles the double that an
// extended-precision (x87, 64-bit significand) evaluation of the same
// expression rounds to.
//
// Compiled once per target (LanesAvx2.h, LanesAvx2Pair.h, LanesAvx512.h); no
// include guard.
// Expects from its includer:
// - Q7_TARGET, the target's name (avx2, avx2pair or avx512), defined before it;
// and takes from LaneOps.h (LanePairOps.h for avx2pair), in namespace
// q7::Q7_TARGET, the target's lane type TLanes, its mask TMask, its width
// kWidth and its operations (Splat, Fma, Fms, Abs, Less, And, Bits, HalfUlp,
// PowerOfTwo ...). Everything here goes into that namespace, each function
// marked Q7_ATTR.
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

#ifndef Q7_TARGET
#error "DoubleDouble-inl.h: define Q7_TARGET (avx2, avx2pair or avx512) before including it"
#endif

#include "LaneOps.h"

namespace q7::Q7_TARGET {

// TwoSum (Knuth, TAOCP vol. 2, 4.2.2, theorem B; Møller 1965).
// Precondition: no overflow. Guarantee: s = RN(a + b) and s + e = a + b
// exactly, for any finite a and b, subnormal ones included.
Q7_ATTR inline void TwoSum(const TLanes a, const TLanes b, TLanes& s, TLanes& e) {
  s = a + b;
  const TLanes bb = s - a;
  const TLanes ab = s - bb;
  e = (a - ab) + (b - bb);
}

// FastTwoSum (Dekker 1971). Precondition: a = 0 or the exponent of a is at
// least that of b; no overflow. Guarantee: s = RN(a + b), s + e = a + b
// exactly.
Q7_ATTR inline void FastTwoSum(const TLanes a, const TLanes b, TLanes& s, TLanes& e) {
  s = a + b;
  e = b - (s - a);
}

// TwoProd with a fused multiply-add (Ogita, Rump, Oishi 2005, algorithm 3.5).
// Precondition: no overflow, and |a * b| >= 2^-969 so that the error term
// does not underflow. Guarantee: p = RN(a * b), p + e = a * b exactly.
// Below 2^-969 the guarantee weakens to |p + e - a * b| <= 2^-1075; callers
// that sum several products absorb this in their bound (see RoundsTo).
Q7_ATTR inline void TwoProd(const TLanes a, const TLanes b, TLanes& p, TLanes& e) {
  p = a * b;
  e = Fms(a, b, p);
}

// Magnitudes within which every bound below holds: from kTiny, products'
// error terms (at most 2^-1075 each when they underflow) are below 2^-270
// of any bound, and up to kHuge nothing overflows.
inline constexpr double kTiny = 0x1p-800;
inline constexpr double kHuge = 0x1p1000;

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
Q7_ATTR inline TMask RoundsTo(const TLanes hi, const TLanes lo, const TLanes m, const double scale) {
  const TMask inRange = And(AtLeast(m, Splat(kTiny)), Less(m, Splat(kHuge)));
  const TLanes slack = Fma(m, Splat(scale), Abs(lo));
  const TMask decided = Less(slack, HalfUlp(hi));
  return AndNot(PowerOfTwo(hi), And(inRange, decided));
}

inline constexpr unsigned kAllLanes = (1u << kWidth) - 1;

// Lanes (bits 0 .. kWidth - 1) that are not decided.
Q7_ATTR inline unsigned Undecided(const TMask decided) { return ~Bits(decided) & kAllLanes; }

}  // namespace q7::Q7_TARGET
