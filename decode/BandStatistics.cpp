/*
 * Accumulates, for each channel and each of its four bands, how many frames the band control spent
 * at each gain. Observe is fed one block's controls and frame count and adds frame-weighted counts
 * to limit counters, a min/max range and a tenth-dB histogram. Summaries turns these into
 * fractions of frames and a lower median. Out-of-range channels and empty blocks are ignored, and
 * a channel with no frames keeps a default summary.
 */
#include "BandStatistics.h"

#include <algorithm>
#include <cmath>

namespace q7 {

namespace {

// Each VoltsPerDecade of voltage is a tenfold amplitude step, that is 20 dB.
double GainDb(const double voltage) { return voltage * 20.0 / VoltsPerDecade; }

}  // namespace

TBandStatistics::TBandStatistics(const std::uint32_t channels) : FChannels(channels) {}

void TBandStatistics::Observe(const std::size_t channel,
                              const std::span<const TBandControl, 4> controls,
                              const std::uint64_t frames) {
  if (channel >= FChannels.size() || frames == 0) return;
  TChannel& c = FChannels[channel];
  // The first block seeds MinDb and MaxDb instead of comparing them against their initial values.
  const bool first = c.Frames == 0;
  c.Frames += frames;
  for (std::size_t b = 0; b < 4; ++b) {
    const TBandControl& control = controls[b];
    TBand& band = c.Bands[b];
    const double v = control.GetControlVoltage();
    if (v <= control.MinVoltage) band.AtLower += frames;
    if (v >= control.MaxVoltage) band.AtUpper += frames;
    // A non-finite voltage is counted as 0 dB, so the histogram index stays defined.
    const double db = std::isfinite(v) ? GainDb(v) : 0.0;
    band.MinDb = first ? db : std::min(band.MinDb, db);
    band.MaxDb = first ? db : std::max(band.MaxDb, db);
    // Gains outside the histogram's range land in its end bins. For example, -3.46 dB rounds to
    // -35 tenths and is stored at index -35 - kLowestTenths.
    const long tenths = std::clamp<long>(std::lround(db * 10.0), kLowestTenths, kHighestTenths);
    band.Histogram[static_cast<std::size_t>(tenths - kLowestTenths)] += frames;
  }
}

std::vector<TChannelBands> TBandStatistics::Summaries() const {
  std::vector<TChannelBands> summaries(FChannels.size());
  for (std::size_t ch = 0; ch < FChannels.size(); ++ch) {
    const TChannel& c = FChannels[ch];
    if (c.Frames == 0) continue;
    const auto total = static_cast<double>(c.Frames);
    for (std::size_t b = 0; b < 4; ++b) {
      const TBand& band = c.Bands[b];
      TBandSummary& s = summaries[ch][b];
      s.AtLowerLimit = static_cast<double>(band.AtLower) / total;
      s.AtUpperLimit = static_cast<double>(band.AtUpper) / total;
      s.MinDb = band.MinDb;
      s.MaxDb = band.MaxDb;
      // The lower median: the first gain with at least half the frames at or below it.
      std::uint64_t seen = 0;
      for (std::size_t i = 0; i < band.Histogram.size(); ++i) {
        seen += band.Histogram[i];
        // With 10 frames in bins of 3, 2 and 5, seen reaches 5 at the second bin, and 2*5 >= 10
        // picks that bin.
        if (2 * seen >= c.Frames) {
          s.MedianDb = (static_cast<int>(i) + kLowestTenths) / 10.0;
          break;
        }
      }
    }
  }
  return summaries;
}

}  // namespace q7
