// q7dec --measure and -l auto, run as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Process.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

// 16-bit stereo at 44100 Hz: Lead seconds of a changing chord, then (when
// ToneDb is given) four seconds of 1 kHz at that peak level, then more chord.
test::TBytes Take(double Lead, std::optional<double> ToneDb) {
  test::TBytes b;
  const double rate = 44100;
  const auto put = [&](double v) {
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
    test::AppendLE16(b, s);
    test::AppendLE16(b, s);
  };
  const auto chord = [](double t) {
    return (0.2 + 0.15 * std::sin(2 * std::numbers::pi * 3 * t)) *
           (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t)) /
           2;
  };
  for (int i = 0; i < static_cast<int>(Lead * rate); ++i) put(chord(i / rate));
  if (ToneDb)
    for (int i = 0; i < 4 * 44100; ++i)
      put(std::pow(10.0, *ToneDb / 20) * std::sin(2 * std::numbers::pi * 1000 * i / rate));
  for (int i = 0; i < 44100; ++i) put(chord(i / rate));
  return test::CanonicalWav(test::TFmt{}, b);
}

class Q7decMeasureTest : public ::testing::Test {
 protected:
  test::TRunResult Q7dec(std::vector<std::string> Args) {
    Args.insert(Args.begin(), Q7DEC_PATH);
    return test::RunProgram(Args, FDir.Path());
  }
  test::TTempDir FDir;
};

TEST_F(Q7decMeasureTest, MeasurePrintsOneLinePerFile) {
  const std::string tone = FDir.Write("tone.wav", Take(1.0, -14.0));
  const std::string none = FDir.Write("none.wav", Take(3.0, std::nullopt));

  const auto found = Q7dec({"--measure", tone});
  EXPECT_EQ(found.ExitCode, 0) << found.Err;
  EXPECT_EQ(found.Out, tone + ": reference level -14.0 dB (1000 Hz tone, 1.0\u20135.0 s)\n");

  const auto both = Q7dec({"--measure", tone, none});
  EXPECT_EQ(both.ExitCode, 1);
  EXPECT_EQ(both.Out, found.Out);
  EXPECT_EQ(both.Err, "q7dec: " + none + ": no steady tone found in the first five minutes\n");

  const auto missing = Q7dec({"--measure", FDir.File("missing.wav")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "q7dec: Cannot open: " + FDir.File("missing.wav") + "\n");
}

TEST_F(Q7decMeasureTest, AutoLevelDecodesWithTheMeasuredLevel) {
  const std::string tone = FDir.Write("tone.wav", Take(0.5, -17.3));
  const auto autoRun = Q7dec({"-q", "-l", "auto", "-o", FDir.File("auto.wav"), tone});
  ASSERT_EQ(autoRun.ExitCode, 0) << autoRun.Err;
  const auto fixed = Q7dec({"-q", "-l", "-17.3", "-o", FDir.File("fixed.wav"), tone});
  ASSERT_EQ(fixed.ExitCode, 0) << fixed.Err;
  EXPECT_EQ(test::ReadFileBytes(FDir.File("auto.wav")),
            test::ReadFileBytes(FDir.File("fixed.wav")));

  const std::string none = FDir.Write("none.wav", Take(3.0, std::nullopt));
  const auto failed = Q7dec({"-l", "auto", "-o", FDir.File("none_dec.wav"), none});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Err.find("no steady tone"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("none_dec.wav")));
}

}  // namespace
}  // namespace q7
