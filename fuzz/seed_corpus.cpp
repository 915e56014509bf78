// Writes the fuzzer's hand-made seeds into the directory given: the forms
// that sox and ffmpeg do not write for us (RF64/BW64 with ds64 tables,
// malformed ds64, metadata chunks around the data, multitrack and
// fewer-valid-bits extensible files, non-finite floats, short data, several
// data chunks, sizes an unfinished recording leaves, duplicate and short
// bext chunks, fact chunks, samples narrower than their container).

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "WavFixtures.h"

namespace {

using q7::test::Chunk;
using q7::test::ChunkHeader;
using q7::test::CountingBytes;
using q7::test::Ds64Chunk;
using q7::test::FmtBody;
using q7::test::Riff;
using q7::test::Rf64;
using q7::test::TBytes;
using q7::test::TFmt;

// The format most seeds share; main builds its fmt chunk once.
constexpr TFmt kStereo16{1, 2, 44100, 4, 16};

// A data chunk whose 32-bit size is 0xFFFFFFFF, as RF64 writes it when ds64 holds the real size;
// the sample bytes follow the header unchanged.
TBytes DeferredData(const TBytes& data) {
  TBytes c = ChunkHeader("data", 0xFFFFFFFF);
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

// A bext body is 602 zero bytes with the description starting "seed", then the coding history.
// With an empty history it is exactly 602 bytes, which is why rf64_metadata declares riff + 8 +
// 602.
TBytes Bext(const std::string& history) {
  TBytes b(602, 0);
  const std::string description = "seed";
  std::copy(description.begin(), description.end(), b.begin());
  b.insert(b.end(), history.begin(), history.end());
  return b;
}

// Each float goes out as four bytes through AppendLE32 with its bit pattern intact, so NaN and the
// infinities reach the file as they are.
TBytes Floats(const std::vector<float>& values) {
  TBytes b;
  for (const float v : values) q7::test::AppendLE32(b, std::bit_cast<std::uint32_t>(v));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes exactly one argument, the output directory; anything else prints the usage and exits
  // with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const TBytes fmt = Chunk("fmt ", FmtBody(kStereo16));
  const TBytes data = CountingBytes(400);
  // The RIFF size a ds64 declares: 4 for the form type, 36, 24 and 8 for what precedes the
  // samples, and the 400 sample bytes, giving 472. Seeds with more chunks add theirs: 18 for the
  // deferred LIST, 8 + 602 for an empty bext.
  const std::uint64_t riff = 4 + 36 + 24 + 8 + data.size();
  // A LIST chunk with a deferred size and 10 bytes; rf64_table's ds64 table entry gives its real
  // length, 10.
  TBytes listDeferred = ChunkHeader("LIST", 0xFFFFFFFF);
  listDeferred.insert(listDeferred.end(), 10, 'L');
  // axml declares 300 bytes but holds 12. As the last chunk of metadata.wav, it makes the file end
  // inside it.
  TBytes cutTail = ChunkHeader("axml", 300);
  cutTail.insert(cutTail.end(), 12, 'x');
  TBytes shortData = q7::test::CanonicalWav(kStereo16, CountingBytes(200));
  // In the canonical 44-byte header the data size fills bytes 40 to 43. Setting the second byte
  // turns 200 (0xC8) into 0x10C8, 4296, far more than the file holds.
  shortData[41] = 0x10;
  // What a recorder leaves when it loses power: sizes it never set.
  TBytes unfinished = Riff({fmt, ChunkHeader("data", 0)}, 36);
  // The samples follow the chunks, outside every size the header declares.
  unfinished.insert(unfinished.end(), data.begin(), data.end());
  TBytes unknownSize = Riff({fmt, ChunkHeader("data", 0xFFFFFFFF)}, 0xFFFFFFFF);
  // 201 bytes, which is not a whole number of 16-bit stereo frames, so the file ends partway
  // through a frame.
  unknownSize.insert(unknownSize.end(), data.begin(), data.begin() + 201);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  // Each entry pairs a file name with its bytes. Some sizes disagree with the data on purpose.
  // rf64_data_beyond_file declares 1000000 data bytes where 400 are present. rf64_short_ds64 has a
  // 20-byte ds64. fact.wav's fact chunk counts far more frames than its three floats.
  // fact_short.wav gives fact a single byte.
  const std::vector<std::pair<std::string, TBytes>> seeds = {
      {"rf64.wav", Rf64({Ds64Chunk(riff, data.size(), 100), fmt, DeferredData(data)})},
      {"bw64.wav", Rf64({Ds64Chunk(riff, data.size(), 100), fmt, DeferredData(data)}, "BW64")},
      {"rf64_table.wav", Rf64({Ds64Chunk(riff + 18, data.size(), 100, {{"LIST", 10}}), fmt,
                               listDeferred, DeferredData(data)})},
      {"rf64_data_beyond_file.wav",
       Rf64({Ds64Chunk(riff, 1000000, 250000), fmt, DeferredData(data)})},
      {"rf64_short_ds64.wav", Rf64({Chunk("ds64", TBytes(20, 0)), fmt, DeferredData(data)})},
      {"rf64_no_ds64.wav", Rf64({fmt, DeferredData(data)})},
      {"metadata.wav",
       Riff({Chunk("iXML", CountingBytes(21, 'a')), fmt, Chunk("bext", Bext("A=ANALOGUE\r\n")),
             Chunk("JUNK", TBytes(6, 0)), Chunk("LIST", CountingBytes(12, 'A')),
             Chunk("data", CountingBytes(401)), Chunk("cue ", CountingBytes(28)), cutTail})},
      {"rf64_metadata.wav", Rf64({Ds64Chunk(riff + 8 + 602, data.size(), 100), fmt,
                                  Chunk("bext", Bext("")), DeferredData(data),
                                  Chunk("PAD ", TBytes(4, 0))})},
      {"multitrack6x24.wav",
       Riff({Chunk("fmt ", q7::test::ExtensibleFmtBody({1, 6, 48000, 18, 24}, 1, 24)),
             Chunk("data", CountingBytes(18 * 20))})},
      {"valid20in24.wav", Riff({Chunk("fmt ", q7::test::ExtensibleFmtBody({1, 2, 48000, 6, 24}, 1, 20)),
                                Chunk("data", CountingBytes(6 * 20))})},
      {"nonfinite.wav", q7::test::CanonicalWav({3, 2, 48000, 8, 32},
                                               Floats({0.5f, nan, inf, -inf, 3e38f, -0.25f}))},
      {"short_data.wav", shortData},
      {"fmt_too_short.wav", Riff({ChunkHeader("fmt ", 14), TBytes(14, 1), Chunk("data", data)})},
      {"two_data.wav", Riff({fmt, Chunk("data", data), Chunk("LIST", CountingBytes(8, 'A')),
                             Chunk("data", CountingBytes(40))})},
      {"data_before_fmt.wav", Riff({Chunk("data", data), fmt, Chunk("LIST", CountingBytes(8))})},
      {"unfinished.wav", unfinished},
      {"unfinished_unknown.wav", unknownSize},
      {"riff_size_zero.wav", Riff({fmt, Chunk("data", data), Chunk("cue ", CountingBytes(28))}, 0)},
      {"bext_twice.wav", Riff({fmt, Chunk("bext", TBytes()), Chunk("bext", Bext("A=ANALOGUE\r\n")),
                               Chunk("bext", Bext("")), Chunk("data", data)})},
      {"bext_short.wav", Riff({fmt, Chunk("bext", TBytes(40, 'b')), Chunk("data", data),
                               Chunk("bext", TBytes(3, 'c'))})},
      {"fact.wav", q7::test::Riff({Chunk("fmt ", FmtBody({3, 1, 48000, 4, 32})),
                                   Chunk("fact", {0xFF, 0xFF, 0, 0}),
                                   Chunk("data", Floats({0.5f, -0.5f, 0.25f}))})},
      {"fact_short.wav", Riff({fmt, Chunk("fact", {1}), Chunk("data", data)})},
      {"pcm24in32.wav", Riff({Chunk("fmt ", FmtBody({1, 2, 48000, 8, 24})),
                              Chunk("data", CountingBytes(8 * 20))})},
      {"valid_bits_zero.wav",
       Riff({Chunk("fmt ", q7::test::ExtensibleFmtBody({1, 2, 48000, 6, 24}, 1, 0)),
             Chunk("data", CountingBytes(6 * 20))})},
      {"rf64_ds64_after_fmt.wav",
       Rf64({fmt, Ds64Chunk(riff, data.size(), 100), DeferredData(data)})},
  };
  // Writes each seed to dir/name in turn. The first file that cannot be opened or fully written is
  // reported through perror and ends the run with 1, and the seeds already written stay in place.
  for (const auto& [name, bytes] : seeds) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::perror(name.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
