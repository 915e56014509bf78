#pragma once

#include <array>
#include <cstdint>

// The sample rates the decoder has filters for; every front end accepts
// these and no others, and says so with this list.

namespace q7 {

inline constexpr std::array<std::uint32_t, 4> SupportedSampleRates = {44100, 48000, 96000, 192000};

}  // namespace q7
