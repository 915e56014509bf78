#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "SampleConversion.h"

// What a front end tells the user of the samples a run clamped: the words
// and the times, the same in q7dec's message and wherever else they show.

namespace q7 {

// The time of a frame as h:mm:ss.mmm, "0:01:02.345".
std::string ClockTime(std::uint64_t frame, std::uint32_t sampleRate);

// "output clipped: 88422 samples in channel 1 (first at 0:00:01.234), 7 in
// channel 2 (first at 0:12:00.002)", the channels that clipped alone; empty
// when none did.
std::string ClipWarning(std::span<const TClipCount> clipped, std::uint32_t sampleRate);

}  // namespace q7
