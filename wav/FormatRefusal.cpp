/*
 * Turns a refusal code into a sentence naming what the file has and what would be accepted. A code
 * of 0 gives an empty string, -2 describes the channel count, and -3 describes the sample rate.
 * Any other code is read as a sample-format refusal, built from SampleFormatText, with the
 * accepted formats listed after it.
 */
#include "FormatRefusal.h"

#include "ProductRules.h"

namespace q7 {

namespace {

// Joins kSampleRates with commas and puts "or" before the last rate, so three rates a, b, c give
// "a, b or c Hz". A single rate gives "a Hz".
std::string RatesText() {
  std::string text;
  for (std::size_t i = 0; i < kSampleRates.size(); ++i) {
    if (i > 0) text += i + 1 == kSampleRates.size() ? " or " : ", ";
    text += std::to_string(kSampleRates[i]);
  }
  return text + " Hz";
}

// An unknown tag shows its number, so the reader still sees what the file declared.
std::string SampleFormatText(const TWavFormat& f) {
  const std::string bits = std::to_string(f.BitsPerSample) + "-bit";
  if (f.FormatTag == kWaveFormatPcm) return bits + " integer";
  if (f.FormatTag == kWaveFormatIeeeFloat) return bits + " float";
  return "format tag " + std::to_string(f.FormatTag) + ", " + bits;
}

}  // namespace

std::string FormatRefusalDetail(const TWavFormat& format, const int code,
                                const std::uint32_t maxChannels) {
  switch (code) {
    case 0:
      return {};
    case -2:
      // With maxChannels 1 this reads "supported: 1"; with 2 it reads "supported: 1 to 2".
      return std::to_string(format.Channels) + " channels; supported: " +
             (maxChannels == 1 ? "1" : "1 to " + std::to_string(maxChannels));
    case -3:
      return std::to_string(format.SampleRate) + " Hz; supported: " + RatesText();
    default: {
      // These are the same sample forms the supported line lists. When they match, the refusal
      // lies in the frame size, so BlockAlign and Channels are shown to reveal the mismatch.
      const bool samplesOk =
          (format.FormatTag == kWaveFormatPcm &&
           (format.BitsPerSample == 16 || format.BitsPerSample == 24 ||
            format.BitsPerSample == 32)) ||
          (format.FormatTag == kWaveFormatIeeeFloat && format.BitsPerSample == 32);
      // The samples may be fine and the frame size not fit them.
      const std::string found =
          samplesOk ? SampleFormatText(format) + " in frames of " +
                          std::to_string(format.BlockAlign) + " bytes for " +
                          std::to_string(format.Channels) + " channels"
                    : SampleFormatText(format);
      return found + "; supported: 16-, 24- or 32-bit integer or 32-bit float";
    }
  }
}

}  // namespace q7
