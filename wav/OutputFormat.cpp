/*
 * Picks the output sample layout from the input's format and a requested format, writes a fmt
 * chunk body to match it, and converts double samples into integer or float bytes.
 * ResolveOutputFormat's result feeds both ChangedFmtBody and TSampleEncoder. When dither is on for
 * integer output, the encoder holds one TPDF generator per channel, seeded from the channel index.
 * Each channel therefore gets its own sequence, and that sequence is the same in every encoder.
 */
#include "OutputFormat.h"

#include <algorithm>
#include <cmath>

#include "WavHeader.h"

namespace q7 {

namespace {

// These sizes and the mask offset follow the WAVE_FORMAT_EXTENSIBLE layout: a 40-byte body, cbSize
// 22, and a 4-byte channel mask at offset 20.
constexpr std::size_t kExtensibleFmtSize = 40;
constexpr std::uint16_t kExtensibleCbSize = 22;
constexpr std::size_t kChannelMaskOffset = 20;

// splitmix64: a full-period 64-bit sequence whose outputs pass the usual
// statistical batteries, from one word of state.
std::uint64_t NextWord(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Writes the low bytes of the two's-complement value, least significant first. With bytes 3, the
// value -1 becomes FF FF FF.
void PutSample(std::uint8_t* p, const std::int32_t v, const std::uint32_t bytes) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

}  // namespace

// Indexes the table by the enum's value, so kSampleFormats must list its entries in enum order.
const TSampleFormatInfo& SampleFormatInfo(const TSampleFormat format) {
  return kSampleFormats[static_cast<std::size_t>(format)];
}

std::optional<TSampleFormat> SampleFormatFromName(const std::string_view name) {
  for (const TSampleFormatInfo& f : kSampleFormats)
    if (f.Name == name) return f.Format;
  return std::nullopt;
}

TOutputFormat ResolveOutputFormat(const TSampleFormat format, const bool dither,
                                  const TWavFormat& input, const bool validBitsBelowContainer) {
  TOutputFormat out;
  // Starts from the input's own layout, with bits taken from the container. BlockAlign 6 with 2
  // channels gives 24 bits, and 0 channels gives 0 bits rather than a division by zero.
  out.Layout = {input.BlockAlign, input.Channels, input.FormatTag};
  out.BitsPerSample = input.Channels > 0 ? 8 * (input.BlockAlign / input.Channels) : 0;
  const TSampleFormatInfo& info = SampleFormatInfo(format);
  if (format != TSampleFormat::Same) {
    // Keeps the input's layout only when tag and container bits already match and no container
    // bits are unused. For example, 16-bit stereo input asking for 24-bit is rebuilt as BlockAlign
    // 2 × 3 = 6.
    const bool equal = info.FormatTag == input.FormatTag &&
                       info.BitsPerSample == out.BitsPerSample && !validBitsBelowContainer;
    if (!equal) {
      out.Layout = {input.Channels * (info.BitsPerSample / 8U), input.Channels, info.FormatTag};
      out.BitsPerSample = info.BitsPerSample;
      out.Changed = true;
    }
  }
  // Float output is never dithered, whatever was asked.
  out.Dither = dither && !out.IsFloat();
  return out;
}

std::vector<std::uint8_t> ChangedFmtBody(const TOutputFormat& format,
                                         const std::uint32_t sampleRate,
                                         const std::span<const std::uint8_t> inputFmtBody) {
  const bool extensible = ExtensibleMaskMatters(inputFmtBody);
  // The extensible form is used when the input's mask matters. Otherwise the body is 16 bytes, or
  // 18 for float, whose zeroed cbSize field comes from the vector's initial zeros.
  const std::size_t size = extensible ? kExtensibleFmtSize : format.IsFloat() ? 18 : 16;
  std::vector<std::uint8_t> body(size, 0);
  std::uint8_t* const p = body.data();
  PutLE16(p,
          extensible ? kWaveFormatExtensible : static_cast<std::uint16_t>(format.Layout.FormatTag));
  PutLE16(p + 2, static_cast<std::uint16_t>(format.Layout.Channels));
  PutLE32(p + 4, sampleRate);
  // The byte rate is rate × block align; 48000 × 6 gives 288000.
  PutLE32(p + 8, sampleRate * format.Layout.BlockAlign);
  PutLE16(p + 12, static_cast<std::uint16_t>(format.Layout.BlockAlign));
  PutLE16(p + 14, static_cast<std::uint16_t>(format.BitsPerSample));
  if (extensible) {
    PutLE16(p + 16, kExtensibleCbSize);
    PutLE16(p + 18, static_cast<std::uint16_t>(format.BitsPerSample));
    std::copy_n(inputFmtBody.begin() + kChannelMaskOffset, 4, body.begin() + kChannelMaskOffset);
    // The sub-format's first two bytes carry the real tag, and the fixed tail from
    // kSubFormatGuidTail follows at offset 26.
    PutLE16(p + 24, static_cast<std::uint16_t>(format.Layout.FormatTag));
    std::copy(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(), body.begin() + 26);
  }
  return body;
}

double TTpdfDither::Uniform() {
  // The top 53 bits: every value a multiple of 2^-53 in [0, 1).
  return static_cast<double>(NextWord(FState) >> 11) * 0x1.0p-53;
}

// The difference of two uniforms is triangular over (-1, 1) and peaks at 0, measured in steps of
// the output's last bit.
double TTpdfDither::Next() { return Uniform() - Uniform(); }

TTpdfDither DitherForChannel(const std::uint32_t channel) {
  // Adding the channel index to the seed gives each channel its own sequence, repeated identically
  // for each encoder.
  std::uint64_t seed = 0x71D17E5EEDULL + channel;
  return TTpdfDither(NextWord(seed));
}

// This overload is for callers that do not need to know about clipping.
std::int32_t DitheredInt(const double x, const std::uint32_t bits, TTpdfDither& dither) {
  bool clipped = false;
  return DitheredInt(x, bits, dither, clipped);
}

std::int32_t DitheredInt(const double x, const std::uint32_t bits, TTpdfDither& dither,
                         bool& clipped) {
  // The dither is drawn before the validity checks, so its sequence advances once per call even
  // when 0 is returned.
  const double d = dither.Next();
  if (std::isnan(x) || bits < 2 || bits > 32) return 0;
  // For 16 bits fullScale is 32768, so results lie in -32768 to 32767.
  const double fullScale = std::ldexp(1.0, static_cast<int>(bits) - 1);
  // Round half up; the dither makes the rule's bias vanish on average.
  const double v = std::floor(x * fullScale + d + 0.5);
  // x = 1.0 reaches 32768 at 16 bits, which is flagged and clamped to 32767.
  if (v < -fullScale || v > fullScale - 1.0) clipped = true;
  return static_cast<std::int32_t>(std::clamp(v, -fullScale, fullScale - 1.0));
}

TSampleEncoder::TSampleEncoder(const TOutputFormat& format) : FFormat(format) {
  // Without dither no generators are made, and Encode never reaches FDither.
  if (!FFormat.Dither) return;
  FDither.reserve(FFormat.Layout.Channels);
  for (std::uint32_t c = 0; c < FFormat.Layout.Channels; ++c)
    FDither.push_back(DitherForChannel(c));
}

TClipCount TSampleEncoder::Encode(const std::span<const double> in, const std::uint32_t channel,
                                  const std::span<std::uint8_t> bytes) {
  const TSampleLayout& layout = FFormat.Layout;
  // An out-of-range channel writes nothing and reports no clips.
  if (channel >= layout.Channels) return {};
  // Frames are limited by both buffers: 1000 samples into 2400 bytes at BlockAlign 6 gives 400.
  const std::size_t frames =
      layout.BlockAlign == 0 ? 0 : std::min(in.size(), bytes.size() / layout.BlockAlign);
  if (!FFormat.Dither)
    return ChannelSamplesToBytes(layout, in.first(frames), channel, bytes,
                                 static_cast<std::uint32_t>(frames * layout.BlockAlign));
  // Each sample lands at its frame's offset plus channel × sample bytes. The other channels' bytes
  // are left untouched for their own Encode calls.
  const std::uint32_t sampleBytes = FFormat.BitsPerSample / 8;
  TTpdfDither& dither = FDither[channel];
  TClipCount clips;
  for (std::size_t i = 0; i < frames; ++i) {
    bool clipped = false;
    PutSample(bytes.data() + i * layout.BlockAlign + std::size_t{channel} * sampleBytes,
              DitheredInt(in[i], FFormat.BitsPerSample, dither, clipped), sampleBytes);
    // The clip is recorded by its frame index within this call.
    if (clipped) clips.Add(i);
  }
  return clips;
}

}  // namespace q7
