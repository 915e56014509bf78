// q7dec --overview: one picture per decoded input, the window's picture of
// the same file, read by tools nobody here wrote; refused before decoding
// where it would replace what it must not.

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <filesystem>
#include <string>
#include <vector>

#include "Overview.h"
#include "OverviewPicture.h"
#include "Process.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TRunResult;

class OverviewCliTest : public ::testing::Test {
 protected:
  TRunResult Q7(std::vector<std::string> args) const {
    args.insert(args.begin(), Q7DEC_PATH);
    return RunProgram(args, FDir.Path());
  }
  // A tone at the head, then noise: something for every part of the picture.
  std::string Sox(const std::string& name, const std::string& channels) const {
    const std::string path = FDir.File(name);
    const TRunResult r = RunProgram({"bash", "-c",
                                     "sox -n -r 44100 -c " + channels +
                                         " -b 16 \"$0\" synth 2.5 sine 1000 vol 0.2 : "
                                         "synth 1.5 pinknoise vol 0.5",
                                     path},
                                    FDir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return path;
  }
  // What `file` says, without the path.
  std::string FileType(const std::string& path) const {
    const TRunResult r = RunProgram({"file", "-b", path}, FDir.Path());
    return r.ExitCode == 0 ? r.Out : "file failed: " + r.Err;
  }

  test::TTempDir FDir;
};

TEST_F(OverviewCliTest, OnePicturePerInputAsTheWindowDrawsIt) {
  const std::string a = Sox("a.wav", "2"), b = Sox("b.wav", "1");
  TRunResult r = Q7({"-q", "-l", "-14.0", "--overview", FDir.File("one.png"), a});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(FileType(FDir.File("one.png")),
            "PNG image data, 1200 x 520, 8-bit/color RGB, non-interlaced\n");

  // The same pixels as the analysis of the file drawn at the same size, with
  // the input's name as given, the level and the format in the caption.
  const TOverviewResult analysed = AnalyseOverview(a, {kDefaultOverviewColumns, -14.0, true});
  ASSERT_EQ(analysed.Status, TOverviewStatus::Done);
  const std::string drawn = FDir.File("drawn.png");
  TOverviewStyle style;
  style.Caption = OverviewCaption(analysed.Overview, a, -14.0);
  EXPECT_EQ(style.Caption, a + "   level -14.0 dB   16-bit PCM, 44100 Hz, stereo   0:04.0");
  ASSERT_EQ(WritePng(drawn, DrawOverview(analysed.Overview, kDefaultOverviewColumns,
                                         kDefaultOverviewHeight, style)),
            "");
  test::ExpectSameBytes(test::ReadFileBytes(FDir.File("one.png")), test::ReadFileBytes(drawn));

  // Several inputs: named after each output, in the picture's folder.
  ASSERT_TRUE(fs::create_directory(FDir.File("pics")));
  r = Q7({"-q", "-f", "--overview", FDir.File("pics/ov.png"), a, b});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  for (const char* name : {"pics/ov_a_dec.png", "pics/ov_b_dec.png"})
    EXPECT_EQ(FileType(FDir.File(name)).rfind("PNG image data, 1200 x 520", 0), 0U) << name;
  EXPECT_NE(test::ReadFileBytes(FDir.File("pics/ov_a_dec.png")),
            test::ReadFileBytes(FDir.File("pics/ov_b_dec.png")));
}

TEST_F(OverviewCliTest, RefusedBeforeDecodingOrReported) {
  const std::string a = Sox("a.wav", "2");
  const std::string picture = FDir.File("a.png");
  test::TTempDir other;
  other.Write("a.png", {1, 2, 3});

  // An existing picture needs --force, like an output; nothing is decoded.
  const std::string existing = other.File("a.png");
  TRunResult r = Q7({"-q", "--overview", existing, a});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "q7dec: Cannot create: " + FDir.File("a_dec.wav") + ": its overview " +
                       existing + " exists, use --force\n");
  EXPECT_FALSE(fs::exists(FDir.File("a_dec.wav")));
  EXPECT_EQ(test::ReadFileBytes(existing), (test::TBytes{1, 2, 3}));

  // Never over the input or the output.
  for (const std::string& clash : {a, FDir.File("a_dec.wav")}) {
    r = Q7({"-q", "-f", "--overview", clash, a});
    EXPECT_EQ(r.ExitCode, 1) << clash;
    EXPECT_NE(r.Err.find("its overview " + clash + " would be"), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(fs::exists(FDir.File("a_dec.wav")));

  // A picture that cannot be written fails the file, with the reason.
  r = Q7({"-q", "--overview", FDir.File("no/such/a.png"), a});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err.rfind("q7dec: Cannot create: " + FDir.File("no/such/a.png") + ": ", 0), 0U)
      << r.Err;

  // Usage errors.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--overview", "", a},
                                               {"--measure", "--overview", picture, a},
                                               {"--overview", a}}) {
    r = Q7(args);
    EXPECT_EQ(r.ExitCode, 2) << ::testing::PrintToString(args);
  }
  EXPECT_FALSE(fs::exists(picture));
}

}  // namespace
}  // namespace q7
