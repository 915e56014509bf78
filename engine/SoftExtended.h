#pragma once

#include <bit>
#include <cstdint>

// IEEE extended arithmetic (64-bit significand, round to nearest, ties to
// even, after every operation) on integers, for processors without the x87
// unit; bit for bit what the x87 unit gives with precision control at 64
// bits, NaNs included (an invalid operation gives the negative default NaN,
// a NaN operand passes on quieted, of two the one with the larger
// significand, or the positive one).
//
// The exponent is not bounded: the engine's expressions are a few operations
// on doubles, far inside the extended range, where the x87 unit never
// overflows or goes subnormal either.

namespace q7 {

class TSoftExtended {
 public:
  enum class TKind : std::uint8_t { Zero, Finite, Infinite, NaN };

  constexpr TSoftExtended() = default;
  // Exact, as the conversion of a double to the x87 format is.
  constexpr TSoftExtended(const double d) {  // NOLINT: converts like long double
    const auto bits = std::bit_cast<std::uint64_t>(d);
    FNegative = (bits >> 63) != 0;
    const auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
      FKind = fraction ? TKind::NaN : TKind::Infinite;
      FSignificand = (std::uint64_t{1} << 63) | (fraction << 11);
    } else if (biased == 0) {
      if (fraction == 0) return;  // a zero of either sign
      const int shift = std::countl_zero(fraction);
      FKind = TKind::Finite;
      FSignificand = fraction << shift;
      FExponent = -1011 - shift;  // fraction 2^-1074 = 2^(63 - shift) 2^(-1074 - 63 + shift)
    } else {
      FKind = TKind::Finite;
      FSignificand = (std::uint64_t{1} << 63) | (fraction << 11);
      FExponent = biased - 1023;
    }
  }

  // (-1)^negative significand 2^(exponent - 63), the significand normalised
  // (top bit set), or zero.
  static constexpr TSoftExtended FromParts(const bool negative, const std::uint64_t significand,
                                           const std::int32_t exponent) {
    TSoftExtended r;
    r.FNegative = negative;
    if (significand == 0) return r;
    const int shift = std::countl_zero(significand);
    r.FKind = TKind::Finite;
    r.FSignificand = significand << shift;
    r.FExponent = exponent - shift;
    return r;
  }

  constexpr TKind Kind() const { return FKind; }
  constexpr bool Negative() const { return FNegative; }
  constexpr std::uint64_t Significand() const { return FSignificand; }
  constexpr std::int32_t Exponent() const { return FExponent; }

  // Rounded to nearest double, ties to even, subnormals included.
  constexpr explicit operator double() const {
    const std::uint64_t sign = static_cast<std::uint64_t>(FNegative) << 63;
    switch (FKind) {
      case TKind::Zero: return std::bit_cast<double>(sign);
      case TKind::Infinite: return std::bit_cast<double>(sign | 0x7FF0000000000000);
      case TKind::NaN:
        return std::bit_cast<double>(sign | 0x7FF8000000000000 | ((FSignificand >> 11) & 0xFFFFFFFFFFFFF));
      case TKind::Finite: break;
    }
    // Quanta of 2^-1074 below the double's normal range, 53 bits above it.
    const std::int64_t shift = FExponent >= -1022 ? 11 : std::int64_t{-1011} - FExponent;
    if (shift > 64) return std::bit_cast<double>(sign);
    const std::uint64_t kept = shift == 64 ? 0 : FSignificand >> shift;
    const unsigned __int128 dropped = (static_cast<unsigned __int128>(FSignificand) << 64 >> shift) &
                                      ((static_cast<unsigned __int128>(1) << 64) - 1);
    const auto half = static_cast<unsigned __int128>(1) << 63;
    const std::uint64_t q = kept + ((dropped > half || (dropped == half && (kept & 1))) ? 1 : 0);
    if (shift > 11) return std::bit_cast<double>(sign | q);  // carries into the normal range by itself
    std::int64_t exponent = FExponent;
    std::uint64_t m = q;
    if (m >> 53) {
      m >>= 1;
      ++exponent;
    }
    if (exponent > 1023) return std::bit_cast<double>(sign | 0x7FF0000000000000);
    return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                                 (m & 0xFFFFFFFFFFFFF));
  }

  friend constexpr TSoftExtended operator-(TSoftExtended a) {
    a.FNegative = !a.FNegative;
    return a;
  }

  friend constexpr TSoftExtended operator+(const TSoftExtended& a, const TSoftExtended& b) {
    return Sum(a, b, b.FNegative);
  }
  friend constexpr TSoftExtended operator-(const TSoftExtended& a, const TSoftExtended& b) {
    return Sum(a, b, !b.FNegative);
  }

  friend constexpr TSoftExtended operator*(const TSoftExtended& a, const TSoftExtended& b) {
    if (a.FKind == TKind::NaN || b.FKind == TKind::NaN) return PassNaN(a, b);
    const bool negative = a.FNegative != b.FNegative;
    if (a.FKind == TKind::Infinite || b.FKind == TKind::Infinite) {
      if (a.FKind == TKind::Zero || b.FKind == TKind::Zero) return DefaultNaN();
      return Special(TKind::Infinite, negative);
    }
    if (a.FKind == TKind::Zero || b.FKind == TKind::Zero) return Special(TKind::Zero, negative);
    const unsigned __int128 p = static_cast<unsigned __int128>(a.FSignificand) * b.FSignificand;
    // p in [2^126, 2^128): the value is p 2^(ea + eb - 126).
    return p >> 127 ? Round(negative, p, a.FExponent + b.FExponent + 1)
                    : Round(negative, p << 1, a.FExponent + b.FExponent);
  }

  friend constexpr TSoftExtended operator/(const TSoftExtended& a, const TSoftExtended& b) {
    if (a.FKind == TKind::NaN || b.FKind == TKind::NaN) return PassNaN(a, b);
    const bool negative = a.FNegative != b.FNegative;
    if (a.FKind == TKind::Infinite)
      return b.FKind == TKind::Infinite ? DefaultNaN() : Special(TKind::Infinite, negative);
    if (b.FKind == TKind::Infinite) return Special(TKind::Zero, negative);
    if (b.FKind == TKind::Zero)
      return a.FKind == TKind::Zero ? DefaultNaN() : Special(TKind::Infinite, negative);
    if (a.FKind == TKind::Zero) return Special(TKind::Zero, negative);
    // q = floor(ma 2^64 / mb) in (2^63, 2^65); two more bits of the quotient
    // (a guard bit below the 64 kept, and whether anything is left) round it.
    const unsigned __int128 n = static_cast<unsigned __int128>(a.FSignificand) << 64;
    const unsigned __int128 q = n / b.FSignificand;
    const unsigned __int128 r = n % b.FSignificand;
    if (q >> 64) {  // ma >= mb: the quotient in [1, 2)
      const unsigned __int128 bits = (q << 63) | (r != 0 ? 1 : 0);
      return Round(negative, bits, a.FExponent - b.FExponent);
    }
    const unsigned __int128 twice = r << 1;
    const bool guard = twice >= b.FSignificand;
    const bool sticky = (twice - (guard ? b.FSignificand : 0)) != 0;
    const unsigned __int128 bits = (q << 64) | (guard ? std::uint64_t{1} << 63 : 0) | (sticky ? 1 : 0);
    return Round(negative, bits, a.FExponent - b.FExponent - 1);
  }

 private:
  static constexpr TSoftExtended Special(const TKind kind, const bool negative) {
    TSoftExtended r;
    r.FKind = kind;
    r.FNegative = negative;
    if (kind == TKind::Infinite) r.FSignificand = std::uint64_t{1} << 63;
    return r;
  }
  static constexpr TSoftExtended DefaultNaN() {
    TSoftExtended r = Special(TKind::NaN, true);
    r.FSignificand = std::uint64_t{3} << 62;
    return r;
  }
  static constexpr TSoftExtended PassNaN(TSoftExtended a, TSoftExtended b) {
    a.FSignificand |= std::uint64_t{1} << 62;  // quieted
    b.FSignificand |= std::uint64_t{1} << 62;
    if (a.FKind != TKind::NaN) return b;
    if (b.FKind != TKind::NaN) return a;
    if (a.FSignificand != b.FSignificand) return a.FSignificand > b.FSignificand ? a : b;
    a.FNegative = a.FNegative && b.FNegative;  // of two alike, the positive
    return a;
  }

  // bits has its top bit set; the value is bits 2^(exponent - 127). Keeps the
  // upper 64 bits, rounded to nearest, ties to even, by the lower 64.
  static constexpr TSoftExtended Round(const bool negative, const unsigned __int128 bits,
                                       const std::int32_t exponent) {
    TSoftExtended r;
    r.FKind = TKind::Finite;
    r.FNegative = negative;
    r.FExponent = exponent;
    std::uint64_t m = static_cast<std::uint64_t>(bits >> 64);
    const auto low = static_cast<std::uint64_t>(bits);
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    if (low > half || (low == half && (m & 1))) {
      if (++m == 0) {
        m = half;
        ++r.FExponent;
      }
    }
    r.FSignificand = m;
    return r;
  }

  // a + b with b's sign given.
  static constexpr TSoftExtended Sum(const TSoftExtended& a, TSoftExtended b, const bool bNegative) {
    if (a.FKind == TKind::NaN || b.FKind == TKind::NaN) return PassNaN(a, b);
    b.FNegative = bNegative;
    if (a.FKind == TKind::Infinite || b.FKind == TKind::Infinite) {
      if (a.FKind == TKind::Infinite && b.FKind == TKind::Infinite && a.FNegative != b.FNegative)
        return DefaultNaN();
      return a.FKind == TKind::Infinite ? a : b;
    }
    if (b.FKind == TKind::Zero) {
      if (a.FKind != TKind::Zero) return a;
      return Special(TKind::Zero, a.FNegative && b.FNegative);
    }
    if (a.FKind == TKind::Zero) return b;
    const bool aLarger = a.FExponent > b.FExponent ||
                         (a.FExponent == b.FExponent && a.FSignificand >= b.FSignificand);
    const TSoftExtended& big = aLarger ? a : b;
    const TSoftExtended& small = aLarger ? b : a;
    // 62 bits below the significand, and two above for the carry; what
    // shifts out of the smaller operand is kept as a sticky lowest bit.
    const unsigned __int128 x = static_cast<unsigned __int128>(big.FSignificand) << 62;
    const auto d = static_cast<std::uint64_t>(big.FExponent) - static_cast<std::uint64_t>(small.FExponent);
    const unsigned __int128 y0 = static_cast<unsigned __int128>(small.FSignificand) << 62;
    unsigned __int128 y = 0;
    if (d >= 127) {
      y = 1;
    } else {
      y = y0 >> d;
      if ((y << d) != y0) y |= 1;
    }
    const unsigned __int128 s = big.FNegative == small.FNegative ? x + y : x - y;
    if (s == 0) return Special(TKind::Zero, false);
    const auto high = static_cast<std::uint64_t>(s >> 64);
    const int lead = high ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(s));
    // s 2^(e - 125) with s's top bit at 127 - lead.
    return Round(big.FNegative, s << lead, big.FExponent + 2 - lead);
  }

  std::uint64_t FSignificand = 0;
  std::int32_t FExponent = 0;
  TKind FKind = TKind::Zero;
  bool FNegative = false;
};

}  // namespace q7
