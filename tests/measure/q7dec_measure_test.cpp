// q7dec --measure and -l auto, run as a user runs them.
#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <bit>
#include <cmath>
#include <filesystem>
#include <numbers>

#include <nlohmann/json.hpp>

#include "ProgrammeSignals.h"
#include "Process.h"
#include "RoundTrip.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

// 16-bit stereo at 44100 Hz: Lead seconds of a changing chord, then (when
// ToneDb is given) four seconds of 1 kHz at that peak level, then more chord.
test::TBytes Take(double Lead, std::optional<double> ToneDb) {
  // Each frame writes the same 16-bit value to both channels, as in Pcm16.
  test::TBytes b;
  const double rate = 44100;
  const auto put = [&](double v) {
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
    test::AppendLE16(b, s);
    test::AppendLE16(b, s);
  };
  // The envelope swings between 0.05 and 0.35 three times a second; the two sines halved stay
  // within it.
  const auto chord = [](double t) {
    return (0.2 + 0.15 * std::sin(2 * std::numbers::pi * 3 * t)) *
           (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t)) /
           2;
  };
  // The lead is truncated to whole frames, 0.5 s giving 22050; the tone then spans Lead to Lead +
  // 4 s, 1.0 to 5.0 s for Take(1.0, ...).
  for (int i = 0; i < static_cast<int>(Lead * rate); ++i) put(chord(i / rate));
  if (ToneDb)
    for (int i = 0; i < 4 * 44100; ++i)
      put(std::pow(10.0, *ToneDb / 20) * std::sin(2 * std::numbers::pi * 1000 * i / rate));
  for (int i = 0; i < 44100; ++i) put(chord(i / rate));
  return test::CanonicalWav(test::TFmt{}, b);
}

// One second of chord, then ToneSeconds of 1 kHz at each channel's peak
// level (a chord where none is given), then one more second of chord; 16-bit
// integer or 32-bit float samples at 44100 Hz.
test::TBytes Tones(const std::vector<std::optional<double>>& ToneDb, double ToneSeconds = 4.0,
                   bool Float = false) {
  test::TBytes b;
  const double rate = 44100;
  const auto lead = static_cast<int>(rate), tone = static_cast<int>(ToneSeconds * rate);
  for (int i = 0; i < lead + tone + lead; ++i) {
    const double t = i / rate;
    for (const auto& db : ToneDb) {
      // A channel without a level plays the chord throughout; the chord peaks at most 0.2 × 2 ×
      // 1.0 = 0.4.
      const double v = i >= lead && i < lead + tone && db
                           ? std::pow(10.0, *db / 20) * std::sin(2 * std::numbers::pi * 1000 * t)
                           : 0.2 *
                                 (std::sin(2 * std::numbers::pi * 220 * t) +
                                  std::sin(2 * std::numbers::pi * 277 * t)) *
                                 (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t));
      // Float samples carry the value's 32-bit IEEE bits, so a peak above 1, about 1.41 for 3 dB,
      // is kept, which 16-bit scaling could not hold.
      if (Float)
        test::AppendLE32(b, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
      else
        test::AppendLE16(
            b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
    }
  }
  const auto channels = static_cast<std::uint16_t>(ToneDb.size());
  const std::uint16_t bytes = Float ? 4 : 2;
  // Format 3 for float and 1 for integer, then channels, rate, bytes per frame (2 channels of 16
  // bits give 4) and bits per sample.
  return test::CanonicalWav(
      {static_cast<std::uint16_t>(Float ? 3 : 1), channels, 44100,
       static_cast<std::uint16_t>(channels * bytes), static_cast<std::uint16_t>(bytes * 8)},
      b);
}

class Q7decMeasureTest : public ::testing::Test {
 protected:
  // The program path goes first in the argument list, the run happens in the test's temporary
  // directory, and a nonzero PendingSignal is passed on to RunProgram.
  test::TRunResult Q7dec(std::vector<std::string> Args, int PendingSignal = 0) {
    Args.insert(Args.begin(), Q7DEC_PATH);
    return test::RunProgram(Args, FDir.Path(), PendingSignal);
  }
  test::TTempDir FDir;
};

TEST_F(Q7decMeasureTest, MeasurePrintsOneLinePerFile) {
  const std::string tone = FDir.Write("tone.wav", Take(1.0, -14.0));
  const std::string none = FDir.Write("none.wav", Take(3.0, std::nullopt));

  // A found tone gives one line on standard output and exit 0.
  const auto found = Q7dec({"--measure", tone});
  EXPECT_EQ(found.ExitCode, 0) << found.Err;
  EXPECT_EQ(found.Out, tone + ": reference level -14.0 dB (1000 Hz tone, 1.0\u20135.0 s)\n");

  // One file without a tone makes the exit 1, yet the other file's line is still printed unchanged
  // and the miss goes to standard error.
  const auto both = Q7dec({"--measure", tone, none});
  EXPECT_EQ(both.ExitCode, 1);
  EXPECT_EQ(both.Out, found.Out);
  EXPECT_EQ(both.Err, "q7dec: " + none +
                          ": no steady tone found in the first five minutes: no sine wave in any "
                          "channel\n");

  const auto missing = Q7dec({"--measure", FDir.File("missing.wav")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err,
            "q7dec: Cannot open: " + FDir.File("missing.wav") + ": No such file or directory\n");
}

TEST_F(Q7decMeasureTest, AutoLevelDecodesWithTheMeasuredLevel) {
  const std::string tone = FDir.Write("tone.wav", Take(0.5, -17.3));
  // The measured -17.3 dB must yield output byte for byte the same as -l -17.3.
  const auto autoRun = Q7dec({"-q", "-l", "auto", "-o", FDir.File("auto.wav"), tone});
  ASSERT_EQ(autoRun.ExitCode, 0) << autoRun.Err;
  const auto fixed = Q7dec({"-q", "-l", "-17.3", "-o", FDir.File("fixed.wav"), tone});
  ASSERT_EQ(fixed.ExitCode, 0) << fixed.Err;
  test::ExpectSameBytes(test::ReadFileBytes(FDir.File("auto.wav")),
            test::ReadFileBytes(FDir.File("fixed.wav")));

  const std::string none = FDir.Write("none.wav", Take(3.0, std::nullopt));
  // Without a tone -l auto fails and writes no output file.
  const auto failed = Q7dec({"-l", "auto", "-o", FDir.File("none_dec.wav"), none});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Err.find("no steady tone"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("none_dec.wav")));
}

// What was measured is what is told, and -l auto decodes only with one
// level in the decoder's range.
TEST_F(Q7decMeasureTest, TellsWhatItFoundAndAutoLevelRefusesToGuess) {
  // Out and Err hold only the text after the file name; an empty Out means nothing on standard
  // output, and Level is compared only where Err is empty.
  const struct {
    const char* Name;
    test::TBytes File;
    std::vector<std::string> Extra;
    std::string Out;         // of --measure, after "FILE: "
    std::string Err;         // of --measure and -l auto, after "FILE: "; empty: -l auto decodes
    const char* Level = "";  // the -l that -l auto must equal
  } cases[] = {
      {"quiet",
       Tones({-35.0}),
       {},
       "reference level -35.0 dB (1000 Hz tone, 1.0\u20135.0 s)",
       "reference level -35.0 dB is outside -30.0 to 0.0 dB; -l auto cannot decode with it"},
      {"over_full_scale",
       Tones({3.0}, 4.0, true),
       {},
       "reference level 3.0 dB (1000 Hz tone, 1.0\u20135.0 s)",
       "reference level 3.0 dB is outside -30.0 to 0.0 dB; -l auto cannot decode with it"},
      {"channels_differ",
       Tones({-12.0, -20.0}),
       {},
       "channels differ: left -12.0 dB, right -20.0 dB (1000 Hz tone, 1.0\u20135.0 s)",
       "the channels' tones differ by more than 0.5 dB; -l auto takes no level unless "
       "--measure-channel N picks the channel"},
      {"channel_picked",
       Tones({-12.0, -20.0}),
       {"--measure-channel", "2"},
       "reference level -20.0 dB (channel 2, 1000 Hz tone, 1.0\u20135.0 s)",
       "",
       "-20"},
      {"four_channels",
       Tones({-16.0, -16.0, -16.2, -15.8}),
       {},
       "reference level -16.0 dB (1000 Hz tone, 1.0\u20135.0 s)",
       "",
       "-16"},
      {"no_such_channel",
       Tones({-12.0, -12.0}),
       {"--measure-channel", "3"},
       "",
       "--measure-channel 3: the file has 2 channels"},
      {"one_channel_only",
       Tones({-12.0, std::nullopt}),
       {},
       "",
       "no steady tone found in the first five minutes: in channel 1 only, of 2 "
       "(--measure-channel N measures one channel)"},
      {"too_quiet",
       Tones({-50.0}),
       {},
       "",
       "no steady tone found in the first five minutes: too quiet: -50.0 dB, at least -40 dB "
       "needed"},
      {"too_short",
       Tones({-10.0}, 1.0),
       {},
       "",
       "no steady tone found in the first five minutes: too short: steady for 1.0 s, 2 s "
       "needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = FDir.Write(std::string(c.Name) + ".wav", c.File);
    std::vector<std::string> args = c.Extra;
    // Extra options come before --measure and the file, as a user would type them.
    args.insert(args.end(), {"--measure", input});
    const auto measured = Q7dec(args);
    EXPECT_EQ(measured.Out, c.Out.empty() ? "" : input + ": " + c.Out + "\n");
    EXPECT_EQ(measured.Err, c.Err.empty() ? "" : "q7dec: " + input + ": " + c.Err + "\n");
    // The exit code follows Err alone: 1 when a message is expected, 0 otherwise.
    EXPECT_EQ(measured.ExitCode, c.Err.empty() ? 0 : 1);

    const std::string output = FDir.File(std::string(c.Name) + "_dec.wav");
    args = c.Extra;
    args.insert(args.end(), {"-q", "-l", "auto", "-o", output, input});
    const auto decoded = Q7dec(args);
    // Where measuring fails, -l auto must fail with the same message and leave no output file.
    if (!c.Err.empty()) {
      EXPECT_EQ(decoded.ExitCode, 1);
      EXPECT_EQ(decoded.Err, "q7dec: " + input + ": " + c.Err + "\n");
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    EXPECT_EQ(decoded.ExitCode, 0) << decoded.Err;
    const std::string fixed = FDir.File(std::string(c.Name) + "_fixed.wav");
    // Decoding with the stated fixed level must give the same bytes as -l auto.
    ASSERT_EQ(Q7dec({"-q", "-l", c.Level, "-o", fixed, input}).ExitCode, 0);
    test::ExpectSameBytes(test::ReadFileBytes(output), test::ReadFileBytes(fixed));
  }
}

// A signal stops measuring as it stops decoding: the inputs not measured are
// named, exit 128 + the signal.
TEST_F(Q7decMeasureTest, SignalStopsMeasuring) {
  const std::string a = FDir.Write("a.wav", Take(1.0, -14.0));
  const std::string b = FDir.Write("b.wav", Take(1.0, -15.0));
  // The exit codes are 128 plus the signal number, 130 for SIGINT and 143 for SIGTERM; both files
  // are named and nothing is printed on standard output.
  for (const int sig : {SIGINT, SIGTERM}) {
    const auto r = Q7dec({"--measure", a, b}, sig);
    EXPECT_EQ(r.ExitCode, 128 + sig);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "q7dec: " + a + ": not measured (interrupted)\nq7dec: " + b +
                         ": not measured (interrupted)\n");
  }
  // With a signal during -l auto, the test checks that no a_dec.wav appears in the directory.
  const auto autoLevel = Q7dec({"-q", "-l", "auto", a}, SIGTERM);
  EXPECT_EQ(autoLevel.ExitCode, 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("a_dec.wav")));
}

}  // namespace
}  // namespace q7

namespace q7 {
namespace {

// Tone bursts as the matching encoder leaves them at LevelDb: mono 32-bit
// float at 48000 Hz.
test::TBytes EncodedBursts(double LevelDb) {
  TRoundTripSettings s;
  s.SampleRate = 48000;
  // Encoding and decoding run at the same level, and only the encoded first channel is kept.
  s.EncodeDb = s.DecodeDb = LevelDb;
  TRoundTripSignals signals;
  TEncoderCounts counts;
  const std::vector<std::vector<double>> programme{ToneBursts(48000, 5.0, -6.0)};
  EXPECT_TRUE(RunRoundTrip(programme, s, signals, counts));
  test::TBytes b;
  for (const double v : signals.Encoded[0])
    test::AppendLE32(b, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
  return test::CanonicalWav(test::TFmt{3, 1, 48000, 4, 32}, b);
}

// --measure --blind prints the estimate, -l blind decodes with it and keeps
// how it was chosen in the record; what it cannot decide is refused.
TEST_F(Q7decMeasureTest, BlindLevelEstimatesDecodesAndRefuses) {
  const std::string bursts = FDir.Write("bursts.wav", EncodedBursts(-12.0));
  const auto measured = Q7dec({"--measure", "--blind", bursts});
  ASSERT_EQ(measured.ExitCode, 0) << measured.Err;
  const std::string head = bursts + ": reference level ";
  ASSERT_EQ(measured.Out.rfind(head, 0), 0U) << measured.Out;
  // The number right after "reference level " is read as the estimated dB.
  const double db = std::stod(measured.Out.substr(head.size()));
  EXPECT_NEAR(db, -12.0, 1.5);  // the accuracy is BlindLevel_test's; here, that it is carried
  EXPECT_NE(measured.Out.find("(estimated from the programme, confidence "), std::string::npos);

  const auto decoded = Q7dec({"-q", "-l", "blind", "--report", FDir.File("r.jsonl"), "-o",
                              FDir.File("blind.wav"), bursts});
  ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err;
  // The report is parsed as one JSON value, which holds here since it records a single file.
  const auto level = nlohmann::json::parse(test::ReadText(FDir.File("r.jsonl"))).at("level");
  EXPECT_EQ(level.at("chosen_by"), "blind");
  EXPECT_EQ(level.at("source"), "measured");  // as older readers know it
  EXPECT_NEAR(level.at("db").get<double>(), db, 0.01);
  EXPECT_TRUE(level.at("tone").is_null());
  EXPECT_GT(level.at("blind").at("confidence").get<double>(), 0.0);

  test::TBytes silence;
  // 5 × 44100 frames of four zero bytes each, so the blind estimate has nothing to work from.
  silence.resize(5 * 44100 * 4, 0);
  const std::string quiet = FDir.Write("quiet.wav", test::CanonicalWav(test::TFmt{}, silence));
  // Both measuring and decoding refuse silence with the same message, exit 1, and write no decoded
  // file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--measure", "--blind", quiet},
        std::vector<std::string>{"-l", "blind", "-o", FDir.File("quiet_dec.wav"), quiet}}) {
    const auto refused = Q7dec(args);
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.Err, "q7dec: " + quiet +
                               ": no level estimated from the programme: silent: no programme to "
                               "estimate from\n");
  }
  EXPECT_FALSE(std::filesystem::exists(FDir.File("quiet_dec.wav")));

  // --blind without --measure is a usage error with exit 2.
  const auto alone = Q7dec({"--blind", bursts});
  EXPECT_EQ(alone.ExitCode, 2);
  EXPECT_NE(alone.Err.find("--blind needs --measure"), std::string::npos);
}

}  // namespace
}  // namespace q7
