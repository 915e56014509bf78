#pragma once

#include <cstdint>
#include <span>

// Conversion between the byte blocks of the WAV reader and writer and one
// array of doubles per channel, full scale +-1.0. Both directions use the
// same frame layout, chosen from block align, channel count and format tag.

namespace q7 {

struct TSampleLayout {
  std::uint32_t BlockAlign = 0;
  std::uint32_t Channels = 0;
  std::uint32_t FormatTag = 0;
};

enum class TFrameLayout {
  None,
  Int16Mono,
  Int24Mono,
  Float32Mono,
  Int32Mono,
  Int16Stereo,
  Int24Stereo,
  Float32Stereo,
  Int32Stereo
};

TFrameLayout FrameLayoutOf(const TSampleLayout& layout);
bool IsStereoLayout(TFrameLayout layout);

// Reads ceil(len / BlockAlign) frames of bytes into left (and right for the
// stereo layouts). A final partial frame takes its missing bytes from the
// rest of the buffer; bytes beyond the span count as zero. Frames that do not
// fit the sample arrays are not converted. Float samples that are NaN or
// infinite become 0; the result is how many were replaced.
std::uint32_t BytesToSamples(const TSampleLayout& layout, std::span<const std::uint8_t> bytes,
                             std::uint32_t len, std::span<double> left, std::span<double> right);

// Writes ceil(len / BlockAlign) frames from left (and right) into bytes,
// never beyond the span.
void SamplesToBytes(const TSampleLayout& layout, std::span<const double> left,
                    std::span<const double> right, std::span<std::uint8_t> bytes,
                    std::uint32_t len);

// One channel of a frame layout with any number of channels, BlockAlign =
// Channels x (2, 3, 4 or 8 bytes), float for tag 3 with 4 or 8 bytes: the same
// sample conversion as above, channel by channel. ceil(len / BlockAlign)
// frames, no more than the array holds; bytes beyond the span count as zero
// on reading and are not written. The result of reading is the number of
// NaN and infinite samples replaced by 0.
std::uint32_t ChannelBytesToSamples(const TSampleLayout& layout,
                                    std::span<const std::uint8_t> bytes, std::uint32_t len,
                                    std::uint32_t channel, std::span<double> out);
void ChannelSamplesToBytes(const TSampleLayout& layout, std::span<const double> in,
                           std::uint32_t channel, std::span<std::uint8_t> bytes, std::uint32_t len);

// x truncated toward zero and clamped to -limit .. limit - 1; the low 32 bits
// of the result. NaN gives 0; infinities and huge values are clamped.
std::int32_t ClipToInt(double x, std::int64_t limit);

}  // namespace q7
