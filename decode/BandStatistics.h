#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bandcontrol.h"

// Where each band's gain spent a decode, from the control voltage at the end
// of every block (what the window's meters show), weighted by the block's
// frames. Made once per run; Observe allocates nothing.

namespace q7 {

// One band of one channel over a run. Gains in dB are 20 V / 3.64.
struct TBandSummary {
  double AtLowerLimit = 0.0;  // share of the time at the lowest gain (the band at rest)
  double AtUpperLimit = 0.0;  // share of the time at the highest gain
  double MinDb = 0.0;
  double MaxDb = 0.0;
  double MedianDb = 0.0;  // to 0.1 dB
};

using TChannelBands = std::array<TBandSummary, 4>;

class TBandStatistics {
 public:
  explicit TBandStatistics(std::uint32_t channels);

  // controls: the channel's four band control units A to D after a block of
  // `frames` frames.
  void Observe(std::size_t channel, std::span<const TBandControl, 4> controls,
               std::uint64_t frames);

  // One entry per channel; all zero for a channel that saw no block.
  std::vector<TChannelBands> Summaries() const;

 private:
  // Gains in tenths of a dB, far enough either way for every band's limits.
  static constexpr int kLowestTenths = -400;
  static constexpr int kHighestTenths = 400;

  struct TBand {
    std::uint64_t AtLower = 0;
    std::uint64_t AtUpper = 0;
    double MinDb = 0.0;
    double MaxDb = 0.0;
    std::array<std::uint64_t, kHighestTenths - kLowestTenths + 1> Histogram{};
  };
  struct TChannel {
    std::uint64_t Frames = 0;
    std::array<TBand, 4> Bands;
  };

  std::vector<TChannel> FChannels;
};

}  // namespace q7
