#pragma once

// Small WAV byte fixtures built in the tests, and a scratch directory.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q7::test {

using TBytes = std::vector<std::uint8_t>;

inline void AppendTag(TBytes& b, const std::string_view tag) {
  for (const char c : tag) b.push_back(static_cast<std::uint8_t>(c));
}
inline void AppendLE16(TBytes& b, const std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendLE32(TBytes& b, const std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline std::uint32_t LE32At(const TBytes& b, const std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t LE16At(const TBytes& b, const std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A chunk header and body; an odd body gets a zero pad byte unless pad is off.
inline TBytes Chunk(const std::string_view id, const TBytes& body, const bool pad = true) {
  TBytes b;
  AppendTag(b, id);
  AppendLE32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && body.size() % 2 == 1) b.push_back(0);
  return b;
}

// A chunk header only, with any declared size.
inline TBytes ChunkHeader(const std::string_view id, const std::uint32_t size) {
  TBytes b;
  AppendTag(b, id);
  AppendLE32(b, size);
  return b;
}

struct TFmt {
  std::uint16_t FormatTag = 1;
  std::uint16_t Channels = 2;
  std::uint32_t SampleRate = 44100;
  std::uint16_t BlockAlign = 4;
  std::uint16_t BitsPerSample = 16;
};

// The 16 format bytes, plus an 18-byte form's extension size when asked.
inline TBytes FmtBody(const TFmt& f, const bool withCbSize = false) {
  TBytes b;
  AppendLE16(b, f.FormatTag);
  AppendLE16(b, f.Channels);
  AppendLE32(b, f.SampleRate);
  AppendLE32(b, f.SampleRate * f.BlockAlign);
  AppendLE16(b, f.BlockAlign);
  AppendLE16(b, f.BitsPerSample);
  if (withCbSize) AppendLE16(b, 0);
  return b;
}

// A 40-byte extensible fmt body for the layout f (its FormatTag is ignored);
// the channel mask is front left and right for stereo, front centre
// otherwise, unless given.
inline TBytes ExtensibleFmtBody(const TFmt& f, const std::uint16_t subTag,
                                const std::uint16_t validBits, const bool knownGuid = true,
                                const std::int64_t channelMask = -1) {
  TFmt e = f;
  e.FormatTag = 0xFFFE;
  TBytes b = FmtBody(e);
  AppendLE16(b, 22);
  AppendLE16(b, validBits);
  AppendLE32(b, channelMask >= 0 ? static_cast<std::uint32_t>(channelMask)
                                 : f.Channels == 2 ? 3U : 4U);
  AppendLE16(b, subTag);
  const TBytes tail = {
      0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, knownGuid ? std::uint8_t{0x71} : std::uint8_t{0x72}};
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// "RIFF", size, "WAVE" and the chunks; the RIFF size is the true one unless given.
inline TBytes Riff(const std::vector<TBytes>& chunks, const std::int64_t riffSize = -1) {
  TBytes body;
  AppendTag(body, "WAVE");
  for (const TBytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  TBytes b;
  AppendTag(b, "RIFF");
  AppendLE32(b, riffSize >= 0 ? static_cast<std::uint32_t>(riffSize)
                              : static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline void AppendLE64(TBytes& b, const std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline std::uint64_t LE64At(const TBytes& b, const std::size_t at) {
  return LE32At(b, at) | (std::uint64_t{LE32At(b, at + 4)} << 32);
}

// A ds64 chunk: RIFF size, data size, sample count and a table of other
// chunks' sizes.
inline TBytes Ds64Chunk(const std::uint64_t riffSize, const std::uint64_t dataSize,
                        const std::uint64_t sampleCount,
                        const std::vector<std::pair<std::string, std::uint64_t>>& table = {}) {
  TBytes body;
  AppendLE64(body, riffSize);
  AppendLE64(body, dataSize);
  AppendLE64(body, sampleCount);
  AppendLE32(body, static_cast<std::uint32_t>(table.size()));
  for (const auto& [id, size] : table) {
    AppendTag(body, id);
    AppendLE64(body, size);
  }
  return Chunk("ds64", body);
}

// "RF64" (or form), size field -1 unless given, "WAVE" and the chunks.
inline TBytes Rf64(const std::vector<TBytes>& chunks, const std::string_view form = "RF64",
                   const std::uint32_t riffField = 0xFFFFFFFF) {
  TBytes b;
  AppendTag(b, form);
  AppendLE32(b, riffField);
  AppendTag(b, "WAVE");
  for (const TBytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Data bytes 0, 1, 2, ... so that any displacement shows.
inline TBytes CountingBytes(const std::size_t n, const std::uint8_t start = 0) {
  TBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
  return b;
}

// A canonical 44-byte-header file with the given data.
inline TBytes CanonicalWav(const TFmt& f, const TBytes& data) {
  return Riff({Chunk("fmt ", FmtBody(f)), Chunk("data", data)});
}

inline TBytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory removed with everything in it at the end of the test.
class TTempDir {
 public:
  TTempDir() {
    // A name no one else has taken: create_directory is false for an existing one.
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
      const std::filesystem::path path =
          std::filesystem::temp_directory_path() / ("q7test-" + std::to_string(pick()));
      std::error_code ec;
      if (std::filesystem::create_directory(path, ec)) FPath = path.string();
    }
  }
  ~TTempDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  std::string Write(const std::string& name, const TBytes& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::string FPath;
};

}  // namespace q7::test
