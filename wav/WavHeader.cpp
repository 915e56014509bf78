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
  const TFmtFields f = DecodeFmtFields(b.subspan<20, 16>());
  h.FormatTag = f.FormatTag;
  h.Channels = f.Channels;
  h.SampleRate = f.SampleRate;
  h.ByteRate = f.ByteRate;
  h.BlockAlign = f.BlockAlign;
  h.BitsPerSample = f.BitsPerSample;
  h.DataId = GetFourCC(&b[36]);
  h.DataSize = GetLE32(&b[40]);
  return h;
}

TFmtFields DecodeFmtFields(const std::span<const std::uint8_t, 16> b) {
  TFmtFields f;
  f.FormatTag = GetLE16(&b[0]);
  f.Channels = GetLE16(&b[2]);
  f.SampleRate = GetLE32(&b[4]);
  f.ByteRate = GetLE32(&b[8]);
  f.BlockAlign = GetLE16(&b[12]);
  f.BitsPerSample = GetLE16(&b[14]);
  return f;
}

TWavHeader OutputHeaderFor(const TWavHeader& input, const std::uint16_t effectiveFormatTag) {
  TWavHeader out = input;
  out.FmtSize = 16;
  out.FormatTag = effectiveFormatTag;
  return out;
}

}  // namespace q7
