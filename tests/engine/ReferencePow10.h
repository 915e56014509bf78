#pragma once

#include <cstdint>

#include "Pow10Exact.h"

#ifdef Q7_HAVE_MPFR
#include <mpfr.h>
#endif

// The power of ten by its definition, for the tests: 10^x correctly rounded
// to a 64-bit significand by MPFR, then to double. Where MPFR is missing
// (a cross build), the engine's own exact evaluation stands in, and
// HaveMpfrReference says so.

namespace q7::reference {

#ifdef Q7_HAVE_MPFR
inline constexpr bool HaveMpfrReference = true;

// RN64(10^x) as significand and exponent (value significand 2^(exponent - 63)).
struct TPow10Result {
  std::uint64_t Significand;
  std::int32_t Exponent;
  double Double;
};

inline TPow10Result MpfrPow10(const TPow10Argument a) {
  mpfr_t x, y;
  mpfr_init2(x, 64);
  mpfr_init2(y, 64);
  mpfr_set_ui_2exp(x, a.Significand, a.Exponent - 63, MPFR_RNDN);
  if (a.Negative) mpfr_neg(x, x, MPFR_RNDN);
  mpfr_exp10(y, x, MPFR_RNDN);
  TPow10Result r{};
  r.Double = mpfr_get_d(y, MPFR_RNDN);
  if (mpfr_regular_p(y)) {
    mpfr_exp_t e = 0;
    mpfr_t m;
    mpfr_init2(m, 64);
    mpfr_frexp(&e, m, y, MPFR_RNDN);  // y = m 2^e, m in [1/2, 1)
    mpfr_mul_2ui(m, m, 64, MPFR_RNDN);
    r.Significand = mpfr_get_ui(m, MPFR_RNDN);
    r.Exponent = static_cast<std::int32_t>(e - 1);
    mpfr_clear(m);
  }
  mpfr_clear(x);
  mpfr_clear(y);
  return r;
}

inline double ReferencePow10(const TPow10Argument a) { return MpfrPow10(a).Double; }
#else
inline constexpr bool HaveMpfrReference = false;
inline double ReferencePow10(const TPow10Argument a) { return Pow10Exact(a); }
#endif

}  // namespace q7::reference
