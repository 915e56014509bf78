/*
 * Converts packed little-endian integer and IEEE float WAV frames to and from per-channel doubles
 * scaled to ±1.0. Two paths share the per-sample codecs. BytesToSamples and SamplesToBytes handle
 * the fixed mono and stereo layouts that FrameLayoutOf picks. The Channel functions handle one
 * channel of any channel count, with the width taken from ChannelInfoOf. Both paths cap the frame
 * count at ceil(len / frame size) and at the array size. A frame or sample cut by the end of the
 * span goes through a zeroed scratch array, so no byte outside the span is read or written.
 */
#include "SampleConversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "WavHeader.h"

namespace q7 {

namespace {

// Full scale of an n-bit integer sample, 2 to the (n - 1)th.
template <int Bits>
constexpr double kFullScale = static_cast<double>(std::int64_t{1} << (Bits - 1));

template <int Bits>
double DecodeInt(const std::uint8_t* p) {
  std::int32_t v = 0;
  if constexpr (Bits == 16) {
    v = static_cast<std::int16_t>(GetLE16(p));
  } else if constexpr (Bits == 24) {
    v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    // Sign extension of the 24-bit value, e.g. bytes 00 00 80 give 0x800000, minus 2^24 is
    // -8388608, divided by 2^23 is -1.0.
    if (v >= (1 << 23)) v -= (1 << 24);
  } else {
    // The unsigned 32-bit pattern reinterpreted as two's-complement signed.
    v = static_cast<std::int32_t>(GetLE32(p));
  }
  // Through single precision: exact for 16 and 24 bits, 24 significant bits for 32.
  return static_cast<double>(static_cast<float>(v)) / kFullScale<Bits>;
}

double DecodeFloat(const std::uint8_t* p) {
  // The four bytes are assembled little-endian and reinterpreted as an IEEE single; widening to
  // double adds no error.
  return static_cast<double>(std::bit_cast<float>(GetLE32(p)));
}

double DecodeDouble(const std::uint8_t* p) {
  // The low word comes first, then the high word, forming the 64-bit pattern of an IEEE double.
  return std::bit_cast<double>(std::uint64_t{GetLE32(p)} | (std::uint64_t{GetLE32(p + 4)} << 32));
}

// Each encoder's result: whether the sample was clamped.
template <int Bits>
bool EncodeInt(std::uint8_t* p, const double x) {
  // x is first rounded to single precision, mirroring DecodeInt. For example, 0.5 at 16 bits
  // scales to 16384. Full scale 1.0 scales to 32768, which ClipToInt clamps to 32767 and reports
  // as clipped.
  const double scaled = static_cast<double>(static_cast<float>(x)) * kFullScale<Bits>;
  bool clipped = false;
  const auto v = static_cast<std::uint32_t>(
      ClipToInt(scaled, static_cast<std::int64_t>(kFullScale<Bits>), clipped));
  // The low Bits/8 bytes of the two's-complement value are written least significant first, e.g.
  // -1 at 24 bits writes FF FF FF.
  for (int i = 0; i < Bits / 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return clipped;
}

bool EncodeFloat(std::uint8_t* p, const double x) {
  PutLE32(p, std::bit_cast<std::uint32_t>(static_cast<float>(x)));
  return false;
}

// The double itself, bit for bit.
bool EncodeDouble(std::uint8_t* p, const double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  PutLE32(p, static_cast<std::uint32_t>(bits));
  PutLE32(p + 4, static_cast<std::uint32_t>(bits >> 32));
  return false;
}

// SampleBytes 0 marks an unsupported layout, and both whole-frame conversions return early on it.
struct TLayoutInfo {
  std::uint32_t SampleBytes;
  bool Stereo;
  bool Float;
};

// The only float entries have 4-byte samples and none has 8, so the double codecs are reached only
// through ChannelInfoOf.
constexpr TLayoutInfo InfoOf(const TFrameLayout l) {
  switch (l) {
    case TFrameLayout::Int16Mono:
      return {2, false, false};
    case TFrameLayout::Int24Mono:
      return {3, false, false};
    case TFrameLayout::Float32Mono:
      return {4, false, true};
    case TFrameLayout::Int32Mono:
      return {4, false, false};
    case TFrameLayout::Int16Stereo:
      return {2, true, false};
    case TFrameLayout::Int24Stereo:
      return {3, true, false};
    case TFrameLayout::Float32Stereo:
      return {4, true, true};
    case TFrameLayout::Int32Stereo:
      return {4, true, false};
    case TFrameLayout::None:
      break;
  }
  return {0, false, false};
}

double DecodeSample(const TLayoutInfo& info, const std::uint8_t* p) {
  // Any non-float width other than 2 or 3 bytes decodes as 32-bit integer, so callers pass only
  // the widths that InfoOf or ChannelInfoOf produce.
  if (info.Float) return info.SampleBytes == 8 ? DecodeDouble(p) : DecodeFloat(p);
  switch (info.SampleBytes) {
    case 2:
      return DecodeInt<16>(p);
    case 3:
      return DecodeInt<24>(p);
    default:
      return DecodeInt<32>(p);
  }
}

bool EncodeSample(const TLayoutInfo& info, std::uint8_t* p, const double x) {
  if (info.Float) return info.SampleBytes == 8 ? EncodeDouble(p, x) : EncodeFloat(p, x);
  switch (info.SampleBytes) {
    case 2:
      return EncodeInt<16>(p, x);
    case 3:
      return EncodeInt<24>(p, x);
    default:
      return EncodeInt<32>(p, x);
  }
}

// A NaN or infinity would stay in the decoder's loop state for the rest of
// the file; silence in its place costs one sample.
std::uint32_t ReplaceNonFinite(double& x) {
  if (std::isfinite(x)) return 0;
  x = 0.0;
  return 1;
}

// Frames converted for a block of len bytes: ceil(len / frame size), no more
// than the sample arrays hold.
std::size_t FrameCount(const TLayoutInfo& info, const std::uint32_t len, const std::size_t left,
                       const std::size_t right) {
  const std::uint32_t frameBytes = info.SampleBytes * (info.Stereo ? 2 : 1);
  // For example, Int24Stereo (6-byte frames) with len 13 gives (13 + 5) / 6 = 3 frames, the third
  // holding one byte of len. The size of right limits only stereo layouts.
  std::size_t frames = (std::size_t{len} + frameBytes - 1) / frameBytes;
  frames = std::min(frames, left);
  if (info.Stereo) frames = std::min(frames, right);
  return frames;
}

template <typename Body>
void ForEachFrame(const TLayoutInfo& info, const std::size_t frames, const std::size_t spanBytes,
                  Body&& body) {
  const std::size_t frameBytes = info.SampleBytes * (info.Stereo ? 2U : 1U);
  // whole counts the frames lying entirely inside the span, e.g. 3 frames of 6 bytes in a 14-byte
  // span gives 2, and frame 2 at offset 12 gets avail 2.
  const std::size_t whole = std::min(frames, spanBytes / frameBytes);
  for (std::size_t i = 0; i < whole; ++i) body(i, i * frameBytes, frameBytes);
  // A frame that runs past the end of the span: only its bytes inside count.
  for (std::size_t i = whole; i < frames; ++i) {
    const std::size_t off = i * frameBytes;
    // A frame starting at or past the end still gets a call, with avail 0, so every index up to
    // frames is filled.
    body(i, off, off < spanBytes ? spanBytes - off : 0);
  }
}

}  // namespace

TFrameLayout FrameLayoutOf(const TSampleLayout& layout) {
  // Block align decides first. Only for 4 bytes does the channel count matter, splitting 32-bit
  // mono (float or integer by tag) from 16-bit stereo. For 8 bytes the tag picks float or integer
  // stereo.
  switch (layout.BlockAlign) {
    case 2:
      return TFrameLayout::Int16Mono;
    case 3:
      return TFrameLayout::Int24Mono;
    case 4:
      if (layout.Channels == 1)
        return layout.FormatTag == kWaveFormatIeeeFloat ? TFrameLayout::Float32Mono
                                                       : TFrameLayout::Int32Mono;
      return TFrameLayout::Int16Stereo;
    case 6:
      return TFrameLayout::Int24Stereo;
    case 8:
      return layout.FormatTag == kWaveFormatIeeeFloat ? TFrameLayout::Float32Stereo
                                                     : TFrameLayout::Int32Stereo;
    default:
      return TFrameLayout::None;
  }
}

bool IsStereoLayout(const TFrameLayout layout) { return InfoOf(layout).Stereo; }

std::uint32_t BytesToSamples(const TSampleLayout& layout, const std::span<const std::uint8_t> bytes,
                             const std::uint32_t len, const std::span<double> left,
                             const std::span<double> right) {
  const TLayoutInfo info = InfoOf(FrameLayoutOf(layout));
  std::uint32_t nonFinite = 0;
  // An unknown layout or an empty block converts nothing and reports no replacements.
  if (info.SampleBytes == 0 || len == 0) return nonFinite;
  const std::size_t frames = FrameCount(info, len, left.size(), right.size());
  const std::uint32_t sb = info.SampleBytes;
  ForEachFrame(info, frames, bytes.size(), [&](std::size_t i, std::size_t off, std::size_t avail) {
    const std::uint8_t* p = bytes.data() + off;
    std::array<std::uint8_t, 8> scratch{};
    // A partial frame is copied into the zeroed scratch so that both samples can be decoded from
    // readable bytes; the missing tail reads as zero.
    if (avail < sb * (info.Stereo ? 2U : 1U)) {
      if (avail > 0) std::memcpy(scratch.data(), p, avail);
      p = scratch.data();
    }
    left[i] = DecodeSample(info, p);
    if (info.Stereo) right[i] = DecodeSample(info, p + sb);
    // Only float layouts can yield NaN or infinity, so integer decodes skip the check.
    if (info.Float) {
      nonFinite += ReplaceNonFinite(left[i]);
      if (info.Stereo) nonFinite += ReplaceNonFinite(right[i]);
    }
  });
  return nonFinite;
}

TClipPair SamplesToBytes(const TSampleLayout& layout, const std::span<const double> left,
                         const std::span<const double> right, const std::span<std::uint8_t> bytes,
                         const std::uint32_t len) {
  const TLayoutInfo info = InfoOf(FrameLayoutOf(layout));
  TClipPair clips;
  if (info.SampleBytes == 0 || len == 0) return clips;
  const std::size_t frames = FrameCount(info, len, left.size(), right.size());
  const std::uint32_t sb = info.SampleBytes;
  const std::size_t frameBytes = sb * (info.Stereo ? 2U : 1U);
  ForEachFrame(info, frames, bytes.size(), [&](std::size_t i, std::size_t off, std::size_t avail) {
    std::array<std::uint8_t, 8> scratch{};
    // A frame that does not fit whole is encoded into scratch, and only its avail bytes are copied
    // back, so nothing past the span is written.
    std::uint8_t* const p = avail >= frameBytes ? bytes.data() + off : scratch.data();
    if (EncodeSample(info, p, left[i])) clips[0].Add(i);
    if (info.Stereo && EncodeSample(info, p + sb, right[i])) clips[1].Add(i);
    if (p == scratch.data() && avail > 0) std::memcpy(bytes.data() + off, scratch.data(), avail);
  });
  return clips;
}

namespace {

TLayoutInfo ChannelInfoOf(const TSampleLayout& layout) {
  // The sample width is block align split evenly over the channels. A zero channel count or a
  // remainder, e.g. BlockAlign 10 over 3 channels, marks the layout unsupported.
  if (layout.Channels == 0 || layout.BlockAlign % layout.Channels != 0) return {0, false, false};
  const std::uint32_t sb = layout.BlockAlign / layout.Channels;
  const bool isFloat = layout.FormatTag == kWaveFormatIeeeFloat;
  // 8-byte samples are accepted only as doubles, and 2 to 4 bytes as integers, except 4-byte
  // float. Stereo stays false because each call handles a single channel at a fixed offset.
  if (sb == 8 && isFloat) return {sb, false, true};
  if (sb < 2 || sb > 4) return {0, false, false};
  return {sb, false, sb == 4 && isFloat};
}

std::size_t ChannelFrames(const TSampleLayout& layout, const TLayoutInfo& info,
                          const std::uint32_t len, const std::uint32_t channel,
                          const std::size_t arrayFrames) {
  if (info.SampleBytes == 0 || channel >= layout.Channels) return 0;
  // For example, BlockAlign 12 and len 30 give 3 frames, capped by the array. A channel index at
  // or past Channels converts nothing.
  return std::min((std::size_t{len} + layout.BlockAlign - 1) / layout.BlockAlign, arrayFrames);
}

}  // namespace

std::uint32_t ChannelBytesToSamples(const TSampleLayout& layout,
                                    const std::span<const std::uint8_t> bytes,
                                    const std::uint32_t len, const std::uint32_t channel,
                                    const std::span<double> out) {
  const TLayoutInfo info = ChannelInfoOf(layout);
  const std::size_t frames = ChannelFrames(layout, info, len, channel, out.size());
  std::uint32_t nonFinite = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    // Position of this channel's sample in frame i, e.g. 6 channels of 24-bit (BlockAlign 18),
    // channel 2, frame 1 gives 18 + 6 = 24.
    const std::size_t off = i * layout.BlockAlign + std::size_t{channel} * info.SampleBytes;
    std::array<std::uint8_t, 8> scratch{};
    const std::uint8_t* p = bytes.data() + off;
    // A sample cut by the end is decoded from scratch holding only the bytes that exist; one lying
    // wholly past the end decodes as zero.
    if (off + info.SampleBytes > bytes.size()) {
      if (off < bytes.size()) std::memcpy(scratch.data(), p, bytes.size() - off);
      p = scratch.data();
    }
    out[i] = DecodeSample(info, p);
    if (info.Float) nonFinite += ReplaceNonFinite(out[i]);
  }
  return nonFinite;
}

TClipCount ChannelSamplesToBytes(const TSampleLayout& layout, const std::span<const double> in,
                                 const std::uint32_t channel, const std::span<std::uint8_t> bytes,
                                 const std::uint32_t len) {
  const TLayoutInfo info = ChannelInfoOf(layout);
  const std::size_t frames = ChannelFrames(layout, info, len, channel, in.size());
  TClipCount clips;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t off = i * layout.BlockAlign + std::size_t{channel} * info.SampleBytes;
    // A sample lying wholly past the span is skipped and not counted. One cut by the end is
    // encoded in full into scratch, counted if clamped, and only its bytes inside the span are
    // copied out.
    if (off + info.SampleBytes <= bytes.size()) {
      if (EncodeSample(info, bytes.data() + off, in[i])) clips.Add(i);
    } else if (off < bytes.size()) {
      std::array<std::uint8_t, 8> scratch{};
      if (EncodeSample(info, scratch.data(), in[i])) clips.Add(i);
      std::memcpy(bytes.data() + off, scratch.data(), bytes.size() - off);
    }
  }
  return clips;
}

std::int32_t ClipToInt(const double x, const std::int64_t limit) {
  bool clipped = false;
  return ClipToInt(x, limit, clipped);
}

std::int32_t ClipToInt(const double x, const std::int64_t limit, bool& clipped) {
  // NaN or a non-positive limit gives 0 without touching clipped. clipped is only ever set to
  // true, so the caller starts it at false.
  if (std::isnan(x) || limit <= 0) return 0;
  const auto l = static_cast<double>(limit);
  std::int64_t v = 0;
  // For example, with limit 32768, x 32767.9 truncates to 32767 without clamping, while x 32768.0
  // clamps to 32767 and sets clipped.
  if (x >= l) {
    v = limit - 1;
    clipped = true;
  } else if (x < -l) {
    v = -limit;
    // Down to -limit - 1 exclusive the truncation itself gives -limit.
    clipped = x <= -l - 1.0;
  } else {
    v = static_cast<std::int64_t>(x);  // truncation toward zero
  }
  // The detour through uint32 keeps the low 32 bits of v. With a limit of at most 2^31, every
  // clamped value already fits.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

}  // namespace q7
