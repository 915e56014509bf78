#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The canonical 44-byte RIFF/WAVE header image shared by reader and writer.
// Every field is naturally aligned, so the record has no padding; the file
// bytes are always converted field by field as little-endian.

namespace q7 {

using TFourCC = std::array<char, 4>;

inline constexpr TFourCC MakeFourCC(const std::string_view s) { return {s[0], s[1], s[2], s[3]}; }

inline constexpr TFourCC kRiffTag = MakeFourCC("RIFF");
inline constexpr TFourCC kWaveTag = MakeFourCC("WAVE");
inline constexpr TFourCC kFmtTag = MakeFourCC("fmt ");
inline constexpr TFourCC kDataTag = MakeFourCC("data");
inline constexpr TFourCC kRf64Tag = MakeFourCC("RF64");
inline constexpr TFourCC kBw64Tag = MakeFourCC("BW64");
inline constexpr TFourCC kDs64Tag = MakeFourCC("ds64");
inline constexpr TFourCC kJunkTag = MakeFourCC("JUNK");
inline constexpr TFourCC kPadTag = MakeFourCC("PAD ");
inline constexpr TFourCC kBextTag = MakeFourCC("bext");

// A 32-bit size field of an RF64/BW64 file that defers to the ds64 chunk.
inline constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// Sub-format GUID of an extensible fmt chunk minus its first two bytes (the
// plain format tag).
inline constexpr std::array<std::uint8_t, 14> kSubFormatGuidTail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The speakers a plain fmt chunk stands for: front centre for one channel,
// front left and right for two, none said for more.
inline constexpr std::uint32_t PlainChannelMask(const std::uint32_t channels) {
  return channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0;
}

// An extensible fmt body (with its channel mask) whose speakers only the
// extensible form says: more than two channels, or one or two with another
// mask than the plain form stands for (0 included, "no speakers").
bool ExtensibleMaskMatters(std::span<const std::uint8_t> fmtBody);

struct TWavHeader {
  TFourCC RiffId{};
  std::uint32_t RiffSize = 0;
  TFourCC WaveId{};
  TFourCC FmtId{};
  std::uint32_t FmtSize = 0;
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint32_t ByteRate = 0;
  std::uint16_t BlockAlign = 0;
  std::uint16_t BitsPerSample = 0;
  TFourCC DataId{};
  std::uint32_t DataSize = 0;

  static constexpr std::size_t Size = 44;
  // WriteHeader covers bytes 0..35, WriteDataHeader bytes 36..43.
  static constexpr std::size_t kFmtPartSize = 36;
  static constexpr std::size_t kDataPartSize = 8;

  bool operator==(const TWavHeader&) const = default;
};

static_assert(sizeof(TWavHeader) == TWavHeader::Size);
static_assert(offsetof(TWavHeader, RiffSize) == 4);
static_assert(offsetof(TWavHeader, FmtSize) == 16);
static_assert(offsetof(TWavHeader, FormatTag) == 20);
static_assert(offsetof(TWavHeader, SampleRate) == 24);
static_assert(offsetof(TWavHeader, BlockAlign) == 32);
static_assert(offsetof(TWavHeader, DataId) == 36);
static_assert(offsetof(TWavHeader, DataSize) == 40);

using THeaderBytes = std::array<std::uint8_t, TWavHeader::Size>;

// Little-endian field access on raw bytes.
inline constexpr std::uint16_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline constexpr std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline constexpr void PutLE16(std::uint8_t* p, const std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline constexpr void PutLE32(std::uint8_t* p, const std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline constexpr TFourCC GetFourCC(const std::uint8_t* p) {
  return {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]),
          static_cast<char>(p[3])};
}
inline constexpr void PutFourCC(std::uint8_t* p, const TFourCC& t) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(t[static_cast<std::size_t>(i)]);
}

// The file image of a header.
THeaderBytes EncodeHeader(const TWavHeader& h);
TWavHeader DecodeHeader(std::span<const std::uint8_t, TWavHeader::Size> bytes);

// Fills FormatTag to BitsPerSample from the 16 format bytes that follow a
// fmt chunk header.
void DecodeFmtFields(std::span<const std::uint8_t, 16> bytes, TWavHeader& into);

// Header of an output file for an input header: bytes 0..35 and the data
// chunk header taken over, a 16-byte fmt chunk, and the plain tag (1 or 3)
// in place of an extensible one. The form is always plain RIFF: an RF64
// input's sizes live in a ds64 chunk that this header does not have.
TWavHeader OutputHeaderFor(const TWavHeader& input, std::uint16_t effectiveFormatTag);

}  // namespace q7
