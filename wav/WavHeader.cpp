/*
 * Converts between the 44-byte little-endian header image and TWavHeader field by field, decodes
 * the 16 format bytes that every fmt chunk starts with, tells when an extensible fmt body carries
 * a speaker layout the plain form cannot, and derives an output header from an input one.
 * EncodeHeader and DecodeHeader use the same offsets that the header's static_asserts pin, so a
 * header encoded and then decoded compares equal.
 */
#include "WavHeader.h"

namespace q7 {

THeaderBytes EncodeHeader(const TWavHeader& h) {
  THeaderBytes b{};
  PutFourCC(&b[0], h.RiffId);
  PutLE32(&b[4], h.RiffSize);
  PutFourCC(&b[8], h.WaveId);
  PutFourCC(&b[12], h.FmtId);
  PutLE32(&b[16], h.FmtSize);
  PutLE16(&b[20], h.FormatTag);
  PutLE16(&b[22], h.Channels);
  PutLE32(&b[24], h.SampleRate);
  PutLE32(&b[28], h.ByteRate);
  PutLE16(&b[32], h.BlockAlign);
  PutLE16(&b[34], h.BitsPerSample);
  PutFourCC(&b[36], h.DataId);
  PutLE32(&b[40], h.DataSize);
  return b;
}

TWavHeader DecodeHeader(const std::span<const std::uint8_t, TWavHeader::Size> b) {
  TWavHeader h;
  h.RiffId = GetFourCC(&b[0]);
  h.RiffSize = GetLE32(&b[4]);
  h.WaveId = GetFourCC(&b[8]);
  h.FmtId = GetFourCC(&b[12]);
  h.FmtSize = GetLE32(&b[16]);
  // Bytes 20..35 are the same 16 format fields that start any fmt chunk, so this path and a longer
  // fmt chunk share one decoder.
  DecodeFmtFields(b.subspan<20, 16>(), h);
  h.DataId = GetFourCC(&b[36]);
  h.DataSize = GetLE32(&b[40]);
  return h;
}

void DecodeFmtFields(const std::span<const std::uint8_t, 16> b, TWavHeader& into) {
  into.FormatTag = GetLE16(&b[0]);
  into.Channels = GetLE16(&b[2]);
  into.SampleRate = GetLE32(&b[4]);
  into.ByteRate = GetLE32(&b[8]);
  into.BlockAlign = GetLE16(&b[12]);
  into.BitsPerSample = GetLE16(&b[14]);
}

bool ExtensibleMaskMatters(const std::span<const std::uint8_t> fmtBody) {
  constexpr std::size_t kExtensibleFmtSize = 40;
  constexpr std::size_t kChannelMaskOffset = 20;
  // A body under 40 bytes has no channel mask at offset 20, and a body with any other tag is not
  // extensible, so neither needs its own form.
  if (fmtBody.size() < kExtensibleFmtSize || GetLE16(fmtBody.data()) != kWaveFormatExtensible)
    return false;
  const std::uint16_t channels = GetLE16(fmtBody.data() + 2);
  // Two channels with mask 0x3 give false; two with mask 0, or any three-channel body, give true.
  return channels > 2 || GetLE32(fmtBody.data() + kChannelMaskOffset) != PlainChannelMask(channels);
}

TWavHeader OutputHeaderFor(const TWavHeader& input, const std::uint16_t effectiveFormatTag) {
  TWavHeader out = input;
  out.RiffId = kRiffTag;
  // Only the fmt size and the tag change; RiffSize, DataSize and the format numbers stay the
  // input's.
  out.FmtSize = 16;
  out.FormatTag = effectiveFormatTag;
  return out;
}

}  // namespace q7
