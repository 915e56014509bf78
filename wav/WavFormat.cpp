/*
 * Checks a reader's format against what the program handles, maps header and check outcomes to
 * messages, and derives output names and fmt bodies. FormatOf copies a reader's effective fields
 * into a TWavFormat for CheckWavFormat and WavParamsText. OutputFmtBodyFor chooses between the
 * input's own fmt body and a plain 16-byte one. The codes CheckWavFormat returns are the cases
 * FormatCheckMessage maps.
 */
#include "WavFormat.h"

#include <algorithm>

#include "ProductRules.h"
#include "platform/PathName.h"

namespace q7 {

namespace {

constexpr std::size_t kLongPathChars = 240;

bool IsSupportedLayout(const TWavFormat& f) {
  // Bytes per sample are rounded up, so 24 bits give 3 and the allowed 2 to 4 bytes admit 9 to 32
  // bits; stereo 24-bit needs BlockAlign 6, and float is accepted only at 32 bits.
  const std::uint32_t bytesPerSample = (f.BitsPerSample + 7) / 8;
  if (bytesPerSample < 2 || bytesPerSample > 4) return false;
  if (f.BlockAlign != f.Channels * bytesPerSample) return false;
  return f.FormatTag != kWaveFormatIeeeFloat || f.BitsPerSample == 32;
}

// Characters, not bytes: continuation bytes of UTF-8 do not count.
std::size_t CharacterCount(const std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

TWavFormat FormatOf(const TWavFileIn& reader) {
  return {reader.FormatTag(), reader.Channels(), reader.SampleRate(), reader.BlockAlign(),
          reader.BitsPerSample()};
}

int CheckWavFormat(const TWavFormat& f, const std::uint32_t maxChannels) {
  // Checked in this order: channels (-2), rate listed in kSampleRates (-3), then tag and layout
  // (-1); the first failure decides the code.
  if (f.Channels < 1 || f.Channels > maxChannels) return -2;
  if (std::find(kSampleRates.begin(), kSampleRates.end(), f.SampleRate) == kSampleRates.end())
    return -3;
  const bool tagOk =
      f.FormatTag == kWaveFormatPcm || (f.FormatTag == kWaveFormatIeeeFloat && f.BitsPerSample == 32);
  if (!tagOk || !IsSupportedLayout(f)) return -1;
  return 0;
}

std::optional<TMessageId> HeaderOutcomeMessage(const int outcome) {
  switch (outcome) {
    case -1:
      return TMessageId::NoRiffFile;
    case -2:
      return TMessageId::NoWavFile;
    case -3:
      return TMessageId::NoFmtChunk;
    case -4:
      return TMessageId::NoDataChunk;
    case kHeaderNoDs64:
      return TMessageId::NoDs64Chunk;
    case kHeaderSeveralDataChunks:
      return TMessageId::SeveralDataChunks;
    // Success (0) and kHeaderWalkStopped map to no message.
    default:
      return std::nullopt;
  }
}

std::optional<TMessageId> FormatCheckMessage(const int code) {
  switch (code) {
    case -1:
      return TMessageId::NotSupportedFormat;
    case -2:
      return TMessageId::NotSupportedChannels;
    case -3:
      return TMessageId::NotSupportedRate;
    default:
      return std::nullopt;
  }
}

std::string WavParamsText(const TWavFormat& f) {
  // BlockAlign is shown as total bytes across channels: 48000 Hz stereo 16-bit reads "fs = 48000
  // ch = 2   16 bit/sample  total 4 byte/sample  integer".
  std::string s = "fs = " + std::to_string(f.SampleRate) + "  ch = " + std::to_string(f.Channels) +
                  "   " + std::to_string(f.BitsPerSample) + " bit/sample" + "  total " +
                  std::to_string(f.BlockAlign) + " byte/sample";
  s += (f.FormatTag == kWaveFormatIeeeFloat && f.BitsPerSample == 32) ? "  IEEE float" : "  integer";
  return s;
}

std::string ProposeOutputName(const std::string_view inputPath) {
  // Paths of 240 or more characters get a fixed name instead.
  if (CharacterCount(inputPath) >= kLongPathChars) return "output.wav";
  const std::size_t nameStart = NameStart(inputPath);
  const std::size_t lastDot = inputPath.rfind('.');
  // A dot counts as an extension only inside the file name, so _dec goes before the extension, as
  // rec.wav gives rec_dec.wav, or at the end when the name has none.
  const bool hasExtension = lastDot != std::string_view::npos && lastDot >= nameStart;
  const std::size_t stemEnd = hasExtension ? lastDot : inputPath.size();
  std::string out(inputPath.substr(0, stemEnd));
  out += "_dec";
  out += inputPath.substr(stemEnd);
  return out;
}

std::vector<std::uint8_t> OutputFmtBodyFor(const TWavFileIn& reader) {
  const std::span<const std::uint8_t> own = reader.FmtBody();
  // The input's own body is kept when it alone describes the samples, for more than two channels,
  // or when ExtensibleMaskMatters reports that its extensible fields count.
  if (reader.KeepsOwnFmt() || reader.Channels() > 2 || ExtensibleMaskMatters(own))
    return {own.begin(), own.end()};
  const THeaderBytes image = EncodeHeader(
      OutputHeaderFor(reader.Header(), static_cast<std::uint16_t>(reader.FormatTag())));
  // Bytes 20 to 35 of the canonical 44-byte image are the 16-byte fmt body, here built with the
  // effective format tag.
  return {image.begin() + 20, image.begin() + 36};
}

std::optional<TFileId> FileIdOf(const std::string& path) { return FileIdOfPath(path); }

bool IsSameFile(const TFileId& id, const std::string& path) {
  const std::optional<TFileId> other = FileIdOf(path);
  // Also false when the path cannot be identified.
  return other && *other == id;
}

}  // namespace q7
