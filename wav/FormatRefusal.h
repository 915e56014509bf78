#pragma once

#include <cstdint>
#include <string>

#include "WavFormat.h"

namespace q7 {

// What CheckWavFormat's code refused in format and what would be accepted:
// "22050 Hz; supported: 44100, 48000, 96000 or 192000 Hz". Empty for 0.
std::string FormatRefusalDetail(const TWavFormat& format, int code, std::uint32_t maxChannels);

}  // namespace q7
