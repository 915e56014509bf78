#pragma once

#include <array>
#include <cstdint>

// What the product accepts and offers, the same in every front end: the
// engine, the file layer, q7dec, the window and the plugin read these, and
// the plugin's port ranges are generated from them. Changing one here
// changes it everywhere; the set-up tables must be regenerated to match.

namespace q7 {

// The sample rates the decoder has filters for, in the order of the set-up
// tables' columns; every front end accepts these and no others, and says so
// with this list.
inline constexpr std::array<std::uint32_t, 4> kSampleRates = {44100, 48000, 96000, 192000};

// The reference level: -30.0 to 0.0 dB in steps of 0.1 dB, -10.0 dB unless
// chosen. Counted in tenths, so that every step is exact.
inline constexpr std::int32_t kLevelMinTenths = -300;
inline constexpr std::int32_t kLevelMaxTenths = 0;
inline constexpr std::int32_t kLevelDefaultTenths = -100;
inline constexpr double kLevelStepDb = 0.1;
inline constexpr double kLevelMinDb = kLevelMinTenths / 10.0;
inline constexpr double kLevelMaxDb = kLevelMaxTenths / 10.0;
inline constexpr double kLevelDefaultDb = kLevelDefaultTenths / 10.0;

// The channels the decoder takes: mono or stereo.
inline constexpr std::int32_t kMinChannels = 1;
inline constexpr std::int32_t kMaxChannels = 2;

// Samples per channel the decoder takes in one block: 50 ms at the highest
// rate.
inline constexpr std::uint32_t kMaxBlockFrames = 9600;

}  // namespace q7
