#pragma once

#include <array>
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

// Samples of one channel that an integer format could not hold and that were
// clamped to its nearest end on the way out: how many, and the frames of the
// first and the last, counted from the start of what was converted (a block,
// or, added up, a whole run). Float formats hold every value and clip none.
struct TClipCount {
  std::uint64_t Samples = 0;
  std::uint64_t FirstFrame = 0, LastFrame = 0;  // meaningful when Samples > 0

  void Add(const std::uint64_t frame) {
    if (Samples++ == 0) FirstFrame = frame;
    LastFrame = frame;
  }
  // Another count whose frames start at offset in this one's.
  void Add(const TClipCount& part, const std::uint64_t offset) {
    if (part.Samples == 0) return;
    if (Samples == 0) FirstFrame = part.FirstFrame + offset;
    Samples += part.Samples;
    LastFrame = part.LastFrame + offset;
  }
  bool operator==(const TClipCount&) const = default;
};

// The left and right channels of one conversion.
using TClipPair = std::array<TClipCount, 2>;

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
// never beyond the span; the result counts the samples clamped, per channel.
TClipPair SamplesToBytes(const TSampleLayout& layout, std::span<const double> left,
                    std::span<const double> right, std::span<std::uint8_t> bytes,
                    std::uint32_t len);

// One channel of a frame layout with any number of channels, BlockAlign =
// Channels x (2, 3, 4 or 8 bytes), float for tag 3 with 4 or 8 bytes: the same
// sample conversion as above, channel by channel. ceil(len / BlockAlign)
// frames, no more than the array holds; bytes beyond the span count as zero
// on reading and are not written. The result of reading is the number of
// NaN and infinite samples replaced by 0, of writing the samples clamped.
std::uint32_t ChannelBytesToSamples(const TSampleLayout& layout,
                                    std::span<const std::uint8_t> bytes, std::uint32_t len,
                                    std::uint32_t channel, std::span<double> out);
TClipCount ChannelSamplesToBytes(const TSampleLayout& layout, std::span<const double> in,
                                 std::uint32_t channel, std::span<std::uint8_t> bytes,
                                 std::uint32_t len);

// x truncated toward zero and clamped to -limit .. limit - 1; the low 32 bits
// of the result. NaN gives 0; infinities and huge values are clamped.
std::int32_t ClipToInt(double x, std::int64_t limit);
// The same, and clipped set when the truncated x lay outside that range.
std::int32_t ClipToInt(double x, std::int64_t limit, bool& clipped);

}  // namespace q7
