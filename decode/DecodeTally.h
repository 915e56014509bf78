#pragma once

#include <cstdint>
#include <span>

#include "BandStatistics.h"
#include "Sha256.h"

// What a decode run hands its record block by block: digests of the audio
// data read and written, and where the bands' gains were. Made before the
// run; nothing here allocates per block.

namespace q7 {

struct TDecodeTally {
  explicit TDecodeTally(const std::uint32_t channels) : Bands(channels) {}

  void Data(const std::span<const std::uint8_t> in, const std::span<const std::uint8_t> out) {
    Input.Update(in);
    Output.Update(out);
  }

  TSha256 Input;
  TSha256 Output;
  TBandStatistics Bands;
};

}  // namespace q7
