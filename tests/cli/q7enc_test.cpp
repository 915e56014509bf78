// q7enc end to end: its file decoded by q7dec at the same level gives back
// the band filters' response of the input; and it refuses as q7dec does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BandResponse.h"
#include "ProgrammeSignals.h"
#include "Process.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using namespace test;

// Float samples of a canonical file's data chunk, interleaved.
TBytes FloatWav(const std::vector<std::vector<double>>& channels, const std::uint32_t rate) {
  // The frame count comes from the first channel, so the list must not be empty and every channel
  // must be at least that long.
  const auto n = static_cast<std::uint16_t>(channels.size());
  TBytes data;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& c : channels) {
      // Each sample is narrowed to float, its bit pattern is copied out through memcpy, and it is
      // appended little-endian, one value per channel per frame.
      const float f = static_cast<float>(c[i]);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      AppendLE32(data, bits);
    }
  // Tag 3 marks IEEE float, and block align is 4 bytes per channel, so a stereo file has 8-byte
  // frames.
  return CanonicalWav(TFmt{3, n, rate, static_cast<std::uint16_t>(4 * n), 32}, data);
}

// The doubles of a 64-bit float file's data chunk, interleaved.
std::vector<double> DataDoubles(const TBytes& file) {
  // The chunk walk starts after the 12-byte RIFF header and stops once fewer than 8 bytes are left
  // for an id and a size.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = LE32At(file, at + 4);
    if (std::memcmp(&file[at], "data", 4) == 0) {
      std::vector<double> v(size / 8);
      std::memcpy(v.data(), &file[at + 8], v.size() * 8);
      return v;
    }
    // Odd sizes carry a pad byte, so a 5-byte chunk at offset 12 puts the next chunk at 26.
    at += 8 + size + (size & 1);
  }
  // Without a data chunk the vector is empty, and the size assertion in the test then fails.
  return {};
}

class Q7enc : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return FDir.Path() + "/" + name; }
  test::TRunResult Run(std::vector<std::string> args) const {
    // The encoder's path becomes the first argument, and the program runs with the temporary
    // folder as its working directory.
    args.insert(args.begin(), Q7ENC_PATH);
    return RunProgram(args, FDir.Path());
  }
  TTempDir FDir;
};

TEST_F(Q7enc, DecodedAtTheSameLevelGivesTheBandResponseBack) {
  const std::uint32_t rate = 44100;
  std::vector<std::vector<double>> x{ToneBursts(rate, 0.8, -2), PinkNoise(rate, 0.8, -25, 9)};
  FDir.Write("in.wav", FloatWav(x, rate));
  const auto enc = Run({"-q", "-l", "-14.5", Path("in.wav"), "-o", Path("enc.wav")});
  ASSERT_EQ(enc.ExitCode, 0) << enc.Err;
  EXPECT_EQ(enc.Err, "");
  // Decoding to 64-bit float at the encoder's level keeps quantisation out of the comparison.
  const auto dec = RunProgram({Q7DEC_PATH, "-q", "-l", "-14.5", "--format", "f64", Path("enc.wav"),
                               "-o", Path("dec.wav")},
                              FDir.Path());
  ASSERT_EQ(dec.ExitCode, 0) << dec.Err;
  const std::vector<double> y = DataDoubles(ReadFileBytes(Path("dec.wav")));
  ASSERT_EQ(y.size(), 2 * x[0].size());
  for (std::size_t c = 0; c < 2; ++c) {
    TBandResponse h;
    ASSERT_TRUE(h.Setup(rate));
    long double error = 0, energy = 0;
    for (std::size_t i = 0; i < x[c].size(); ++i) {
      // The reference is fed the float value that in.wav actually stores, not the original double.
      const double ref = h.Step(static_cast<float>(x[c][i]));
      error += std::pow(y[2 * i + c] - ref, 2);
      energy += ref * ref;
    }
    // This passes only if the error energy is under a millionth of the reference energy, which is
    // below -60 dB.
    EXPECT_LT(10 * std::log10(static_cast<double>(error / energy)), -60.0) << "channel " << c;
  }
}

TEST_F(Q7enc, RefusesWithoutWritingAnything) {
  FDir.Write("in.wav", FloatWav({ToneBursts(48000, 0.1, -6)}, 48000));
  FDir.Write("taken.wav", TBytes{1, 2, 3});
  // This is three-channel 16-bit PCM, where 600 bytes make 100 frames of 6 bytes.
  FDir.Write("three.wav",
                 CanonicalWav(TFmt{1, 3, 48000, 6, 16}, TBytes(600, 0)));
  struct TRefusal {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;
  };
  // Each case gives the arguments, the expected exit code and a piece of standard error. Bad
  // option values exit with 2 and file problems with 1.
  const TRefusal refusals[] = {
      {{Path("in.wav"), "-o", Path("taken.wav")}, 1, "exists, use --force"},
      {{Path("in.wav"), "-o", Path("in.wav"), "-f"}, 1, "it is the input file"},
      {{"-l", "-31", Path("in.wav"), "-o", Path("a.wav")}, 2, "--level -31"},
      {{"--format", "u8", Path("in.wav"), "-o", Path("a.wav")}, 2, "--format u8"},
      {{Path("three.wav"), "-o", Path("a.wav")}, 1, "Not supported number of audio channels"},
      {{Path("missing.wav"), "-o", Path("a.wav")}, 1, "Cannot open"},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(testing::PrintToString(r.Args));
    const auto run = Run(r.Args);
    EXPECT_EQ(run.ExitCode, r.Exit) << r.Args[0];
    EXPECT_NE(run.Err.find(r.Says), std::string::npos) << run.Err;
  }
  EXPECT_EQ(ReadFileBytes(Path("taken.wav")), (TBytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(Path("a.wav")));
  // Nothing left behind: no temporary output either.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(FDir.Path()))
    ++files;
  EXPECT_EQ(files, 3U);  // in, taken, three
}

TEST_F(Q7enc, DefaultOutputBesideTheInputAndIntegerClipWarned) {
  FDir.Write("loud.wav", FloatWav({Square(48000, 0.2, 0)}, 48000));
  // Without -o the output is named after the input with _enc and placed beside it. The s16 output
  // reports clipping on standard error.
  const auto run = Run({"-q", "-l", "-20", "--format", "s16", Path("loud.wav")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find("clipped at full scale"), std::string::npos) << run.Err;
  EXPECT_TRUE(std::filesystem::exists(Path("loud_enc.wav")));
}

}  // namespace
}  // namespace q7
