/*
 * Setup finds the rate's column in kSampleRates and loads section r from row r of that column;
 * Step runs the four bands through StepBand and adds them with BandSum.
 */
#include "BandResponse.h"

#include "Q7calc.h"
#include "ProductRules.h"

namespace q7 {

bool TBandResponse::Setup(const std::uint32_t SampleRate) {
  for (std::size_t column = 0; column < kSampleRates.size(); ++column) {
    if (kSampleRates[column] != SampleRate) continue;
    for (std::size_t r = 0; r < FSections.size(); ++r) {
      FSections[r].Init();
      FSections[r].LoadCoefficients(BandFilterTable[r][column]);
    }
    return true;
  }
  // An unlisted rate leaves the sections untouched.
  return false;
}

double TBandResponse::Step(const double x, std::array<double, 4>& Bands) {
  for (std::size_t b = 0; b < 4; ++b) Bands[b] = StepBand(FSections, b, x);
  return BandSum(Bands);
}

}  // namespace q7
