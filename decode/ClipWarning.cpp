/*
 * Turns a run's per-channel clip counts into one sentence for the user. Each channel that clipped
 * contributes its count and its first clamped frame, which ClockTime renders as hours, minutes,
 * seconds and milliseconds. Channels with a zero count are skipped, so the text stays empty when
 * nothing clipped.
 */
#include "ClipWarning.h"

#include <cstdio>

namespace q7 {

std::string ClockTime(const std::uint64_t frame, const std::uint32_t sampleRate) {
  if (sampleRate == 0) return "0:00:00.000";
  // Whole milliseconds, rounded down, in integers: exact for any length.
  const std::uint64_t ms = frame / sampleRate * 1000 + frame % sampleRate * 1000 / sampleRate;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u",
                static_cast<unsigned long long>(ms / 3'600'000),
                static_cast<unsigned>(ms / 60'000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                static_cast<unsigned>(ms % 1000));
  return text;
}

std::string ClipWarning(const std::span<const TClipCount> clipped, const std::uint32_t sampleRate) {
  std::string text;
  for (std::size_t c = 0; c < clipped.size(); ++c) {
    const TClipCount& clip = clipped[c];
    if (clip.Samples == 0) continue;
    // Only the first listed channel gets the "output clipped:" lead and the word "sample(s)";
    // later channels give a bare count after a comma.
    const bool firstNamed = text.empty();
    text += firstNamed ? "output clipped: " : ", ";
    text += std::to_string(clip.Samples);
    if (firstNamed) text += clip.Samples == 1 ? " sample" : " samples";
    text += " in channel " + std::to_string(c + 1) + " (first at " +
            ClockTime(clip.FirstFrame, sampleRate) + ")";
  }
  return text;
}

}  // namespace q7
