// Searches the power of ten's arguments for its hardest roundings, for the
// table in Pow10_test.cpp. The arguments are those the decoder forms:
// x = RN64(-V / 3.64) for a double control voltage V (the gain law) and
// x = RN64(dB / 20) for a double level dB, RN64 rounding to a 64-bit
// significand. Among random ones it keeps those whose power lies nearest to
// a midpoint of the 64-bit grid (the exact evaluation's hardest) and those
// whose 64-bit rounding lies on a midpoint between doubles (a tie, to even)
// or within three units of one (where the fast path defers).
//
// Build: g++ -O2 -std=c++20 pow10_hard_cases.cpp -lmpfr -lgmp
// Usage: pow10_hard_cases [samples] [seed]; prints the table's rows (the
// table in the test came from 800000 samples, seed 2026).
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct TFound {
  double distance;  // from the 64-bit midpoint, in 64-bit units
  bool level;
  double input;
  double expected;
  std::uint64_t significand;
};

}  // namespace

int main(int argc, char** argv) {
  const long samples = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 19);
  std::uniform_real_distribution<double> volts(-5.824, 1.82), levels(-30.0, 0.0);
  mpfr_t x, y, y64, t, u;
  mpfr_inits2(64, x, y64, static_cast<mpfr_ptr>(nullptr));
  mpfr_inits2(256, y, t, u, static_cast<mpfr_ptr>(nullptr));
  std::vector<TFound> nearest, ties, doubles;
  for (long i = 0; i < samples; ++i) {
    const bool level = i % 4 == 3;
    const double input = level ? levels(rng) : volts(rng);
    mpfr_set_d(t, level ? input : -input, MPFR_RNDN);
    mpfr_div_d(x, t, level ? 20.0 : 3.64, MPFR_RNDN);
    mpfr_exp10(y, x, MPFR_RNDN);
    mpfr_set(y64, y, MPFR_RNDN);
    // Distance from the 64-bit midpoint: |y - y64| in units, 1/2 - that.
    mpfr_sub(t, y, y64, MPFR_RNDN);
    const long e = mpfr_get_exp(y64);  // y64 = m 2^e, m in [1/2, 1)
    mpfr_mul_2si(t, t, 64 - e, MPFR_RNDN);
    const double distance = 0.5 - std::abs(mpfr_get_d(t, MPFR_RNDN));
    mpfr_mul_2si(u, y64, 64 - e, MPFR_RNDN);
    const std::uint64_t significand = mpfr_get_ui(u, MPFR_RNDN);
    const TFound f{distance, level, input, mpfr_get_d(y64, MPFR_RNDN), significand};
    nearest.push_back(f);
    if (nearest.size() > 256) {
      std::sort(nearest.begin(), nearest.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
      nearest.resize(12);
    }
    const std::uint64_t below = significand & 0x7FF;
    const std::uint64_t fromMidpoint = below > 0x400 ? below - 0x400 : 0x400 - below;
    if (fromMidpoint == 0 && ties.size() < 8) ties.push_back(f);
    if (fromMidpoint > 0 && fromMidpoint <= 3 && doubles.size() < 8) doubles.push_back(f);
  }
  std::sort(nearest.begin(), nearest.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
  nearest.resize(12);
  for (const auto* set : {&nearest, &ties, &doubles})
    for (const TFound& f : *set)
      std::printf("    {%s, %a, 0x%016llxu, %a},  // %.3g\n", f.level ? "kLevel" : "kGain", f.input,
                  static_cast<unsigned long long>(f.significand), f.expected, f.distance);
  mpfr_clears(x, y, y64, t, u, static_cast<mpfr_ptr>(nullptr));
}
