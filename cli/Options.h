#pragma once

#include <optional>
#include <string_view>

#include "ProductRules.h"

// Values of q7dec's options that CLI11 cannot check on its own.

namespace q7 {

// A level in dB with at most one significant decimal ("-10", "-3.5",
// "-12.50") within the level range, as tenths of a dB; nothing for any other text.
std::optional<int> ParseLevelTenths(std::string_view text);

// "A".."D" (either case) as the decoder's debug channel 1..4.
std::optional<int> ParseDebugBand(std::string_view text);

}  // namespace q7
