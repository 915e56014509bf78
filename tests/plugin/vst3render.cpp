// A command-line VST3 host for the tests: renders a 32-bit float WAV file
// through the bundle's module in host blocks of varying size, with the
// reference level set before the first block, and writes a 32-bit float WAV.
// Usage: vst3render MODULE IN.wav OUT.wav LEVEL_DB

#include <pluginterfaces/vst/vstspeaker.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vst3Host.h"

namespace Steinberg::Vst {
// As in the tests, DEF_CLASS_IID gives these interfaces' iid their single definition in this
// program.
DEF_CLASS_IID(IComponent)
DEF_CLASS_IID(IAudioProcessor)
DEF_CLASS_IID(IEditController)
DEF_CLASS_IID(IParamValueQueue)
DEF_CLASS_IID(IParameterChanges)
}  // namespace Steinberg::Vst

namespace {

using namespace q7::test;

// Reads four bytes as a little-endian unsigned value, starting from the last byte, as RIFF stores
// numbers: bytes 10 00 00 00 give 16.
std::uint32_t Le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
// The two-byte little-endian counterpart: bytes 01 00 give 1.
std::uint16_t Le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

// Sample c of frame f sits at f * Channels + c.
struct TWav {
  int Channels = 0;
  std::uint32_t Rate = 0;
  std::vector<float> Samples;  // interleaved
};

// Reads the whole file, then walks the RIFF chunks from offset 12. Each chunk has a 4-byte ID and
// a 4-byte size, and an odd-sized body is followed by a pad byte, hence size & 1. Other chunks,
// and a data chunk seen before fmt, are skipped; a chunk running past the end of the file fails
// the read.
bool ReadFloatWav(const char* path, TWav& wav) {
  std::ifstream f(path, std::ios::binary);
  const std::string blob((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (blob.size() < 12 || blob.compare(0, 4, "RIFF") != 0 || blob.compare(8, 4, "WAVE") != 0) return false;
  bool haveFmt = false;
  for (std::size_t pos = 12; pos + 8 <= blob.size();) {
    const std::uint32_t size = Le32(blob.data() + pos + 4);
    const char* body = blob.data() + pos + 8;
    if (pos + 8 + size > blob.size()) return false;
    if (blob.compare(pos, 4, "fmt ") == 0 && size >= 16) {
      std::uint16_t tag = Le16(body);
      // Tag 3 is IEEE float. In the extensible format, tag 0xFFFE, the real tag is the first two
      // bytes of the subformat GUID at body offset 24.
      if (tag == 0xFFFE && size >= 26) tag = Le16(body + 24);
      wav.Channels = Le16(body + 2);
      wav.Rate = Le32(body + 4);
      // Bits per sample, at body offset 14, must be 32.
      if (tag != 3 || Le16(body + 14) != 32) return false;
      haveFmt = true;
    } else if (blob.compare(pos, 4, "data") == 0 && haveFmt) {
      // Trailing bytes beyond a multiple of 4 are dropped. Reading stops at the first data chunk,
      // and only mono or stereo is accepted.
      wav.Samples.resize(size / 4);
      std::memcpy(wav.Samples.data(), body, wav.Samples.size() * 4);
      return wav.Channels == 1 || wav.Channels == 2;
    }
    pos += 8 + size + (size & 1);
  }
  return false;
}

// Writes the canonical 44-byte header. The RIFF size is the 36 header bytes after it plus the
// data; for stereo at 48000 Hz the block align is 8 and the byte rate 384000.
bool WriteFloatWav(const char* path, const TWav& wav) {
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto dataBytes = static_cast<std::uint32_t>(wav.Samples.size() * 4);
  const auto align = static_cast<std::uint32_t>(4 * wav.Channels);
  std::string h = "RIFF";
  le(h, 36 + dataBytes, 4);
  h += "WAVEfmt ";
  le(h, 16, 4);
  le(h, 3, 2);
  le(h, static_cast<std::uint32_t>(wav.Channels), 2);
  le(h, wav.Rate, 4);
  le(h, wav.Rate * align, 4);
  le(h, align, 2);
  le(h, 32, 2);
  h += "data";
  le(h, dataBytes, 4);
  std::ofstream f(path, std::ios::binary);
  f.write(h.data(), static_cast<std::streamsize>(h.size()));
  f.write(reinterpret_cast<const char*>(wav.Samples.data()), dataBytes);
  // The stream's state after both writes, so a failed open or a failed write returns false.
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, and every other failure with 1.
  if (argc != 5) {
    std::fprintf(stderr, "usage: vst3render MODULE IN.wav OUT.wav LEVEL_DB\n");
    return 2;
  }
  TWav in;
  if (!ReadFloatWav(argv[2], in)) {
    std::fprintf(stderr, "vst3render: %s: not a mono or stereo 32-bit float WAV file\n", argv[2]);
    return 1;
  }
  const TVst3Module module(argv[1]);
  TVst3Plugin plugin(module.Factory());
  if (!plugin.Made()) {
    std::fprintf(stderr, "vst3render: %s: no plugin (%s)\n", argv[1], module.Error().c_str());
    return 1;
  }
  if (!plugin.Start(in.Channels, in.Rate)) {
    std::fprintf(stderr, "vst3render: the plugin refused %d channels at %u Hz\n", in.Channels, in.Rate);
    return 1;
  }
  const double levelDb = std::stod(argv[4]);
  TParamChanges changes;
  // Parameter 0 uses the same dB-to-normalised mapping as the tests, so -10 dB gives 20/30. It is
  // sent only with the first block, at offset 0, so the level holds from frame 0.
  changes.Add(0, 0, (levelDb + 30.0) / 30.0);

  const std::size_t frames = in.Samples.size() / static_cast<std::size_t>(in.Channels);
  TWav out{in.Channels, in.Rate, std::vector<float>(in.Samples.size())};
  // Two buffers are enough because ReadFloatWav accepts only mono or stereo.
  std::vector<std::vector<float>> inBuf(2), outBuf(2);
  // The sizes cycle, and the last block is cut to the frames left: 1000 frames become 512, 1 and
  // 487.
  static constexpr int32 Blocks[] = {512, 1, 4096, 333, 64, 1024};
  std::size_t k = 0;
  for (std::size_t pos = 0; pos < frames; ++k) {
    const std::size_t n = std::min<std::size_t>(Blocks[k % std::size(Blocks)], frames - pos);
    std::array<float*, 2> i{}, o{};
    for (int c = 0; c < in.Channels; ++c) {
      inBuf[c].resize(n);
      outBuf[c].resize(n);
      // Deinterleaves: sample c of frame pos + f is read from (pos + f) * Channels + c and written
      // back to the same place in out below.
      for (std::size_t f = 0; f < n; ++f) inBuf[c][f] = in.Samples[(pos + f) * in.Channels + c];
      i[c] = inBuf[c].data();
      o[c] = outBuf[c].data();
    }
    if (plugin.Process(i, o, static_cast<int32>(n), k == 0 ? &changes : nullptr) != kResultOk) {
      std::fprintf(stderr, "vst3render: process failed at frame %zu\n", pos);
      return 1;
    }
    for (int c = 0; c < in.Channels; ++c)
      for (std::size_t f = 0; f < n; ++f) out.Samples[(pos + f) * in.Channels + c] = outBuf[c][f];
    pos += n;
  }
  plugin.Stop();
  if (!WriteFloatWav(argv[3], out)) {
    std::fprintf(stderr, "vst3render: %s: cannot write\n", argv[3]);
    return 1;
  }
  return 0;
}
