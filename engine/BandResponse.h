#pragma once

#include <array>
#include <cstdint>

#include "leadlagfilt.h"

// The decoder's band filters with every band gain at unity: its linear
// response H. The decoder is not flat (the bands leave gaps and overlaps and
// turn the phase), so H(x), not x, is what a perfect encode and decode of x
// gives back. Same sections, coefficients and arithmetic as the decoder's
// band split and band sum.

namespace q7 {

class TBandResponse {
 public:
  // Loads the decoder's coefficients for the rate and clears the state;
  // false for a rate the decoder has no filters for.
  bool Setup(std::uint32_t SampleRate);

  // Band sum of one sample; Bands receives A to D.
  double Step(double x, std::array<double, 4>& Bands);
  double Step(double x) {
    std::array<double, 4> bands;
    return Step(x, bands);
  }

  // Band b of sample x through the sections of band b, as the decoder runs them.
  static double StepBand(std::array<TFilterSection, 8>& sections, std::size_t b, double x) {
    return sections[2 * b + 1].StepFirstOrder(sections[2 * b].StepFirstOrder(x));
  }
  // The four bands added in the decoder's order, in extended precision.
  static double BandSum(const std::array<double, 4>& bands) {
    return static_cast<double>(TExtended(bands[0]) + bands[1] + bands[2] + bands[3]);
  }

 private:
  std::array<TFilterSection, 8> FSections{};
};

}  // namespace q7
