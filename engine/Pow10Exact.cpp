#include "Pow10Exact.h"

#include <bit>

// The evaluation, in fixed point with F = 64 Words - 16 fraction bits; a unit
// below is 2^-F, and every operation truncates (error in [0, 1) unit):
//
//   X = |x|, truncated                                  error < 1
//   T = X ln10 (ln10 truncated to F bits)               error < 2.31 + |x| + 1 < 404 for |x| < 400
//   R = T - k ln2, 0 <= R < ln2 (k < 1330, exact
//       multiple of the truncated ln2)                  error < 404 + 1330 = 1734
//   s = R, or ln2 - R for x < 0 (10^x = 2^-(k+1) e^s)   error < 1735
//   u = s / 256, truncated                              costs < 256 on e^s after the squarings
//   e^u = 1 + u + u^2/2! + ... + u^K/K!, u < 2^-8.5, K such that the rest
//       is below 1.01 units; by Horner's scheme, each product truncated and
//       each coefficient 1/i! within 3 units (2 from its own making at 496
//       bits, 1 from truncation to F): each step adds below 4 units, which
//       the next product shrinks by u              error < 4.02 + 1.01 < 6
//   (e^u)^256 by eight squarings, each truncated: a relative error e becomes
//       2e + e^2 + 1 unit                               < 256 (6 + 1) (1 + 2^-100) < 1793
//
// So the power P = e^s in [1, 2] is within (1735 + 256 + 1793) units, below
// 2^12, relative, and below 2^13 units absolute (P < 2.01 as computed);
// kDecisionMargin, 2^17, leaves room. When P lies further than that from a midpoint of the
// 64-bit grid at its scale, the correctly rounded significand is P's own
// rounding; otherwise the next precision decides. Near a power of two (P
// close to 1 or 2) the nearest midpoints are half a unit of the 64-bit grid
// away, far beyond the margin, so the rounding is decided there as well.

namespace q7 {
namespace pow10_detail {
namespace {

constexpr int kMaxWords = 8;
constexpr std::uint64_t kDecisionMargin = std::uint64_t{1} << 17;

// Unsigned fixed point: Words words, least significant first, value w / 2^F.
template <int Words>
struct TFixed {
  static constexpr int F = 64 * Words - 16;
  std::uint64_t w[Words] = {};

  static constexpr TFixed Constant(const std::uint64_t (&words)[kMaxWords]) {
    TFixed r;
    for (int i = 0; i < Words; ++i) r.w[i] = words[kMaxWords - Words + i];
    return r;
  }
  static constexpr TFixed One() {
    TFixed r;
    r.w[Words - 1] = std::uint64_t{1} << 48;
    return r;
  }
  // Bit b (0 = least significant).
  bool Bit(const int b) const { return (w[b / 64] >> (b % 64)) & 1; }
  // The 64 bits whose top is bit b, b >= 63.
  std::uint64_t Bits64(const int b) const {
    const int low = b - 63;
    const int word = low / 64, shift = low % 64;
    std::uint64_t v = w[word] >> shift;
    if (shift && word + 1 < Words) v |= w[word + 1] << (64 - shift);
    return v;
  }
  // Whether the value of bits 0 .. b - 1 lies within the margin of 2^(b - 1).
  bool NearHalf(const int b) const {
    TFixed low;
    for (int i = 0; i < Words && 64 * i < b; ++i)
      low.w[i] = b - 64 * i >= 64 ? w[i] : w[i] & ((std::uint64_t{1} << (b - 64 * i)) - 1);
    TFixed half;
    half.w[(b - 1) / 64] = std::uint64_t{1} << ((b - 1) % 64);
    const TFixed d = Less(low, half) ? Sub(half, low) : Sub(low, half);
    for (int i = 1; i < Words; ++i)
      if (d.w[i]) return false;
    return d.w[0] <= kDecisionMargin;
  }

  static bool Less(const TFixed& a, const TFixed& b) {
    for (int i = Words - 1; i >= 0; --i)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
  }
  static constexpr TFixed Add(const TFixed& a, const TFixed& b) {
    TFixed r;
    unsigned __int128 carry = 0;
    for (int i = 0; i < Words; ++i) {
      carry += static_cast<unsigned __int128>(a.w[i]) + b.w[i];
      r.w[i] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    return r;
  }
  static TFixed Sub(const TFixed& a, const TFixed& b) {  // a >= b
    TFixed r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < Words; ++i) {
      const std::uint64_t d = a.w[i] - b.w[i];
      const std::uint64_t bout = (a.w[i] < b.w[i]) | (d < borrow);
      r.w[i] = d - borrow;
      borrow = bout;
    }
    return r;
  }
  // Truncated product; the product is below 2^16 wherever it is used.
  static constexpr TFixed Mul(const TFixed& a, const TFixed& b) {
    std::uint64_t p[2 * Words] = {};
    for (int i = 0; i < Words; ++i) {
      unsigned __int128 carry = 0;
      for (int j = 0; j < Words; ++j) {
        carry += static_cast<unsigned __int128>(a.w[i]) * b.w[j] + p[i + j];
        p[i + j] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
      }
      p[i + Words] = static_cast<std::uint64_t>(carry);
    }
    // Shift right by F = 64 (Words - 1) + 48.
    TFixed r;
    for (int i = 0; i < Words; ++i) r.w[i] = (p[i + Words - 1] >> 48) | (p[i + Words] << 16);
    return r;
  }
  static TFixed MulSmall(const TFixed& a, const std::uint64_t k) {
    TFixed r;
    unsigned __int128 carry = 0;
    for (int i = 0; i < Words; ++i) {
      carry += static_cast<unsigned __int128>(a.w[i]) * k;
      r.w[i] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    return r;
  }
  static constexpr TFixed DivSmall(const TFixed& a, const std::uint64_t k) {
    TFixed r;
    unsigned __int128 rest = 0;
    for (int i = Words - 1; i >= 0; --i) {
      const unsigned __int128 n = (rest << 64) | a.w[i];
      r.w[i] = static_cast<std::uint64_t>(n / k);
      rest = n % k;
    }
    return r;
  }
  static TFixed ShiftRight(const TFixed& a, const int bits) {  // 0 < bits < 64
    TFixed r;
    for (int i = 0; i < Words; ++i)
      r.w[i] = (a.w[i] >> bits) | (i + 1 < Words ? a.w[i + 1] << (64 - bits) : 0);
    return r;
  }
  // |x| = significand 2^(exponent - 63), truncated; |x| < 2^15.
  static TFixed FromArgument(const std::uint64_t significand, const std::int32_t exponent) {
    TFixed r;
    const int low = exponent - 63 + F;  // position of the significand's lowest bit
    if (low <= -64) return r;
    if (low < 0) {
      r.w[0] = significand >> -low;
      return r;
    }
    const int word = low / 64, shift = low % 64;
    r.w[word] = significand << shift;
    if (shift && word + 1 < Words) r.w[word + 1] = significand >> (64 - shift);
    return r;
  }
  // The top bits as a double, for an estimate.
  double Approximate() const {
    double v = 0;
    for (int i = Words - 1; i >= 0 && i >= Words - 2; --i)
      v += static_cast<double>(w[i]) * std::bit_cast<double>(static_cast<std::uint64_t>(1023 + 64 * i - F) << 52);
    return v;
  }
};

// 1/i!, i = 0 .. kTerms, at the highest precision, each from the last by a
// truncated division: within 2 units of the last place.
constexpr int kTerms = 39;
struct TInverseFactorials {
  std::uint64_t words[kTerms + 1][kMaxWords];
};
constexpr TInverseFactorials kInverseFactorials = [] {
  TInverseFactorials t{};
  TFixed<kMaxWords> c = TFixed<kMaxWords>::One();
  for (int i = 0; i <= kTerms; ++i) {
    if (i > 0) c = TFixed<kMaxWords>::DivSmall(c, static_cast<std::uint64_t>(i));
    for (int w = 0; w < kMaxWords; ++w) t.words[i][w] = c.w[w];
  }
  return t;
}();

// Terms of the series at each precision: u^(K+1) / (K+1)! < 2^-F for
// u < 2^-8.5 (10 terms for 112 bits, 20 for 240, 39 for 496).
constexpr int TermsFor(const int words) { return words == 2 ? 10 : words == 4 ? 20 : kTerms; }

}  // namespace

template <int Words>
bool Pow10AtPrecision(const TPow10Argument x, TSoftExtended& result, const bool decideAnyway) {
  using TFix = TFixed<Words>;
  const TFix ln2 = TFix::Constant(kLn2Words);
  const TFix t = TFix::Mul(TFix::FromArgument(x.Significand, x.Exponent), TFix::Constant(kLn10Words));
  // k = floor(t / ln2), from an estimate corrected to the exact comparison.
  auto k = static_cast<std::int64_t>(t.Approximate() / 0.6931471805599453);
  if (k < 0) k = 0;
  TFix multiple = TFix::MulSmall(ln2, static_cast<std::uint64_t>(k));
  while (TFix::Less(t, multiple)) multiple = TFix::MulSmall(ln2, static_cast<std::uint64_t>(--k));
  TFix r = TFix::Sub(t, multiple);
  while (!TFix::Less(r, ln2)) {
    r = TFix::Sub(r, ln2);
    ++k;
  }
  std::int64_t scale = k;
  TFix s = r;
  if (x.Negative) {  // 10^x = 2^-(k+1) e^(ln2 - r)
    s = TFix::Sub(ln2, r);
    scale = -k - 1;
  }

  // e^(s / 256) by its series (Horner), then squared eight times.
  const TFix u = TFix::ShiftRight(s, 8);
  constexpr int terms = TermsFor(Words);
  TFix sum = TFix::Constant(kInverseFactorials.words[terms]);
  for (int i = terms - 1; i >= 0; --i)
    sum = TFix::Add(TFix::Mul(sum, u), TFix::Constant(kInverseFactorials.words[i]));
  for (int i = 0; i < 8; ++i) sum = TFix::Mul(sum, sum);

  // The top bit: F + 1 (P >= 2), F, or F - 1 (P just below 1).
  int top = TFix::F + 1;
  while (!sum.Bit(top)) --top;
  if (!decideAnyway && sum.NearHalf(top - 63)) return false;
  std::uint64_t significand = sum.Bits64(top);
  std::int64_t exponent = scale + (top - TFix::F);
  if (sum.Bit(top - 64)) {  // above the midpoint: round up
    if (++significand == 0) {
      significand = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  result = TSoftExtended::FromParts(false, significand, static_cast<std::int32_t>(exponent));
  return true;
}

template bool Pow10AtPrecision<2>(TPow10Argument, TSoftExtended&, bool);
template bool Pow10AtPrecision<4>(TPow10Argument, TSoftExtended&, bool);
template bool Pow10AtPrecision<8>(TPow10Argument, TSoftExtended&, bool);

}  // namespace pow10_detail

TSoftExtended Pow10Extended(const TPow10Argument x) {
  using namespace pow10_detail;
  // |x ln10| < 2^-68.8: 10^x lies within a quarter unit of the 64-bit grid
  // of 1, on either side.
  if (x.Significand == 0 || x.Exponent < -70) return TSoftExtended(1.0);
  if (x.Exponent > 8 || (x.Exponent == 8 && (x.Significand >> 55) >= 400))  // |x| >= 400
    return x.Negative ? TSoftExtended(0.0) : TSoftExtended(__builtin_inf());
  TSoftExtended r;
  if (Pow10AtPrecision<2>(x, r) || Pow10AtPrecision<4>(x, r)) return r;
  // No argument is known to come within 2^-460 of a midpoint; were one to,
  // the most precise evaluation's own rounding would stand.
  Pow10AtPrecision<8>(x, r, true);
  return r;
}

double Pow10Exact(const TPow10Argument x) { return static_cast<double>(Pow10Extended(x)); }

}  // namespace q7
