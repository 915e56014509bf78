// One real input larger than 4 GiB, decoded by q7dec: an RF64 file of
// silence (sparse, so it costs no disk to make) and a short burst. Long: run
// only in CI (CI=true) and not under the sanitizers.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Process.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

// There are 8 channels of 32-bit floats, so FrameBytes is 8 × 4 = 32.
constexpr std::uint16_t Channels = 8;
constexpr std::uint32_t Rate = 48000;
constexpr std::uint16_t FrameBytes = Channels * 4;
// 2^32 bytes is 4 GiB exactly, which is 4294967296 / 32 = 134217728 frames. That cannot fit the
// 32-bit size field of a plain RIFF header.
constexpr std::uint64_t SilenceBytes = std::uint64_t{1} << 32;
// The burst is 12000 frames, or 0.25 s at 48 kHz, which is 384000 bytes.
constexpr std::uint32_t BurstFrames = Rate / 4;

// Each channel k is a sine at 0.02 × (k + 1) radians per frame with amplitude 0.6. The second half
// of the burst is scaled down to 0.05 of that. The float bits are appended little-endian.
TBytes Burst() {
  TBytes b;
  for (std::uint32_t i = 0; i < BurstFrames; ++i)
    for (std::uint32_t k = 0; k < Channels; ++k)
      test::AppendLE32(
          b, std::bit_cast<std::uint32_t>(static_cast<float>(0.6 * std::sin(0.02 * (k + 1) * i) *
                                                             (i < BurstFrames / 2 ? 1 : 0.05))));
  return b;
}

// Head, silence as a hole, the burst at the end.
void WriteInput(const std::string& path, const TBytes& head, const std::uint64_t silence,
                const TBytes& burst) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Seeking past the end and then writing leaves a gap that reads back as zero bytes, which are
  // float 0.0 silence. On filesystems with holes, the gap takes no disk space.
  out.seekp(static_cast<std::streamoff>(head.size() + silence));
  out.write(reinterpret_cast<const char*>(burst.data()),
            static_cast<std::streamsize>(burst.size()));
}

TBytes ReadRange(const std::string& path, const std::uint64_t from, const std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  // The vector starts zero-filled, so a short read leaves zeros at its end rather than garbage.
  TBytes b(count);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(count));
  return b;
}

TEST(LargeFileTest, InputBeyondFourGibibytesDecodesCompletelyIntoRf64) {
#ifdef Q7_SANITIZED
  GTEST_SKIP() << "too slow under the sanitizers";
#endif
  const char* ci = std::getenv("CI");
  // Only the exact value "true" runs the test.
  if (ci == nullptr || std::string(ci) != "true") GTEST_SKIP() << "runs in CI only (CI=true)";

  const test::TTempDir dir;
  const TBytes burst = Burst();
  // WAV format tag 3 is IEEE float, which matches the float bits of the burst.
  const test::TFmt fmt{3, Channels, Rate, FrameBytes, 32};
  // The data size is 4294967296 + 384000 = 4295351296 bytes.
  const std::uint64_t data = SilenceBytes + burst.size();

  // The RIFF size counts everything after its own 8-byte header: 4 ("WAVE") + 36 (ds64) + 24 (fmt)
  // + 8 (data header) + data. That puts 80 bytes before the samples. 0xFFFFFFFF in the data header
  // defers to the 64-bit size in ds64.
  const TBytes bigHead =
      test::Rf64({test::Ds64Chunk(4 + 36 + 24 + 8 + data, data, data / FrameBytes),
                  test::Chunk("fmt ", test::FmtBody(fmt)), test::ChunkHeader("data", 0xFFFFFFFF)});
  WriteInput(dir.File("big.wav"), bigHead, SilenceBytes, burst);
  // The same burst after one second of silence, as a plain file.
  const std::uint64_t shortSilence = std::uint64_t{Rate} * FrameBytes;
  // 1536000 + 384000 = 1920000, which fits in 32 bits. The 36 below is "WAVE" plus the fmt chunk
  // plus the data header, giving a 44-byte header.
  const auto shortData = static_cast<std::uint32_t>(shortSilence + burst.size());
  const TBytes shortHead =
      test::Riff({test::Chunk("fmt ", test::FmtBody(fmt)), test::ChunkHeader("data", shortData)},
                 36 + shortData);
  WriteInput(dir.File("short.wav"), shortHead, shortSilence, burst);

  for (const char* name : {"big.wav", "short.wav"}) {
    // The outputs are written as big_dec.wav and short_dec.wav next to their inputs.
    const test::TRunResult r = test::RunProgram({Q7DEC_PATH, "-q", dir.File(name)}, dir.Path());
    ASSERT_EQ(r.ExitCode, 0) << name << r.Err;
  }

  const std::string out = dir.File("big_dec.wav");
  // The RF64 header layout is: magic at 0, ds64 at 12, 64-bit RIFF size at 20, data size at 28,
  // frame count at 36, and "data" at 72. The samples start at 80.
  const TBytes head = ReadRange(out, 0, 80);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "RF64");
  EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "ds64");
  EXPECT_EQ(test::LE64At(head, 28), data);
  EXPECT_EQ(test::LE64At(head, 36), data / FrameBytes);
  EXPECT_EQ(std::string(head.begin() + 72, head.begin() + 76), "data");
  std::ifstream sized(out, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::uint64_t>(sized.tellg());
  // The output's data is the same size as the input's, so it is written as 32-bit samples too.
  EXPECT_EQ(size, 80 + data);
  EXPECT_EQ(test::LE64At(head, 20), size - 8);

  const std::uint64_t shortSize = 44 + shortSilence + burst.size();
  // The burst after 4 GiB of silence must decode to the same bytes as the burst after one second.
  // The short output is expected to be a 44-byte-header file.
  EXPECT_EQ(ReadRange(out, size - burst.size(), burst.size()),
            ReadRange(dir.File("short_dec.wav"), shortSize - burst.size(), burst.size()));

  const test::TRunResult probe =
      test::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=channels,duration_ts",
                        "-of", "default=nw=1", out},
                       dir.Path());
  // This is an independent reader's view of the output: 134217728 + 12000 = 134229728 frames.
  EXPECT_EQ(probe.Out, "channels=8\nduration_ts=" + std::to_string(data / FrameBytes) + "\n");
}

}  // namespace
}  // namespace q7
