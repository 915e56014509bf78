#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "SampleConversion.h"
#include "WavFormat.h"

// The sample format a decode writes: the input's own, or the decoder's
// doubles as 16/24/32-bit integer or 32/64-bit IEEE float, optionally with
// TPDF dither on integer outputs. Every front end converts through here.

namespace q7 {

enum class TSampleFormat { Same, S16, S24, S32, F32, F64 };

struct TSampleFormatInfo {
  TSampleFormat Format;
  std::string_view Name;   // on the command line
  std::string_view Label;  // in the window
  std::uint16_t FormatTag;
  std::uint16_t BitsPerSample;
};

inline constexpr std::array<TSampleFormatInfo, 6> kSampleFormats = {{
    {TSampleFormat::Same, "same", "same as input", 0, 0},
    {TSampleFormat::S16, "s16", "16-bit integer", kWaveFormatPcm, 16},
    {TSampleFormat::S24, "s24", "24-bit integer", kWaveFormatPcm, 24},
    {TSampleFormat::S32, "s32", "32-bit integer", kWaveFormatPcm, 32},
    {TSampleFormat::F32, "f32", "32-bit float", kWaveFormatIeeeFloat, 32},
    {TSampleFormat::F64, "f64", "64-bit float", kWaveFormatIeeeFloat, 64},
}};

const TSampleFormatInfo& SampleFormatInfo(TSampleFormat format);
std::optional<TSampleFormat> SampleFormatFromName(std::string_view name);

// What the output of one decode is written as.
struct TOutputFormat {
  // The frames of the output.
  TSampleLayout Layout;
  std::uint32_t BitsPerSample = 0;
  // Not the input's format: the output gets a fmt chunk of its own and the
  // fact chunk of its own format (one for float, none for integer).
  bool Changed = false;
  // TPDF dither before the rounding to integer samples.
  bool Dither = false;

  // The input's bytes pass through today's conversion unchanged.
  bool Identity() const { return !Changed && !Dither; }
  bool IsFloat() const { return Layout.FormatTag == kWaveFormatIeeeFloat; }
};

// A format equal to the input's (same sample type and size, and every bit of
// the container valid) is the input's: the file is then exactly what "same"
// writes. Dither applies to integer outputs only.
TOutputFormat ResolveOutputFormat(TSampleFormat format, bool dither, const TWavFormat& input,
                                  bool validBitsBelowContainer);

// The fmt body of a changed output: extensible (the input's channel mask,
// every bit valid) where the input's own body is extensible with a mask
// the plain form cannot say (ExtensibleMaskMatters), as players map tracks
// by it; otherwise the 16 bytes with tag 1 for integer, or 18 (cbSize 0)
// with tag 3 for float.
std::vector<std::uint8_t> ChangedFmtBody(const TOutputFormat& format, std::uint32_t sampleRate,
                                         std::span<const std::uint8_t> inputFmtBody);

// Triangular dither of one channel: the sum of two uniform variables, in
// (-1, 1) least significant bits. A value record; the sequence is fixed by
// the seed.
class TTpdfDither {
 public:
  explicit TTpdfDither(std::uint64_t seed) : FState(seed) {}
  double Next();

 private:
  double Uniform();
  std::uint64_t FState;
};

// Channel c's generator starts from a fixed seed made of c alone, so the
// same input and options always give the same file, whatever the blocks.
TTpdfDither DitherForChannel(std::uint32_t channel);

// x dithered and rounded to the nearest step of an integer sample of the
// given bits, clamped to its range (clipped set when it was).
std::int32_t DitheredInt(double x, std::uint32_t bits, TTpdfDither& dither);
std::int32_t DitheredInt(double x, std::uint32_t bits, TTpdfDither& dither, bool& clipped);

// Converts the decoder's doubles into the output's frames: one channel's
// samples at a time into whole frames of bytes. The dither state lives here,
// one generator per channel, for the length of one decode.
class TSampleEncoder {
 public:
  explicit TSampleEncoder(const TOutputFormat& format);

  const TOutputFormat& Format() const { return FFormat; }
  // in.size() frames of channel into bytes, which holds at least that many
  // whole frames; the samples clamped to an integer format's range.
  TClipCount Encode(std::span<const double> in, std::uint32_t channel,
                    std::span<std::uint8_t> bytes);

 private:
  TOutputFormat FFormat;
  std::vector<TTpdfDither> FDither;
};

}  // namespace q7
