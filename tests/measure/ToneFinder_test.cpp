// The reference tone found in signals made at known levels, with noise and
// programme around them, and not found where there is none.
#include "ToneFinder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "MeasureFile.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

// Turns a level in dB into a linear amplitude factor: 0 dB gives 1, -20 dB gives 0.1, -6 dB about
// 0.501.
double FromDb(double dB) { return std::pow(10.0, dB / 20.0); }

// A channel built from stretches of sound, sample by sample.
class TSignal {
 public:
  explicit TSignal(double Rate) : FRate(Rate) {}
  using TGen = std::function<double(double t)>;

  // The sample count rounds Seconds times the rate, so 2.5 s at 96000 Hz adds 240000 samples; each
  // generator's time t restarts at zero at the start of its own stretch, not of the channel.
  TSignal& Add(double Seconds, const TGen& Gen) {
    const auto n = static_cast<std::size_t>(std::lround(Seconds * FRate));
    for (std::size_t i = 0; i < n; ++i) FSamples.push_back(Gen(static_cast<double>(i) / FRate));
    return *this;
  }
  TSignal& Tone(double Seconds, double Hz, double dB) {
    return Add(Seconds, [=](double t) {
      // The peak amplitude is FromDb(dB) against a full scale of 1, and the sine starts at a phase
      // of 0.3 rad rather than at zero.
      return FromDb(dB) * std::sin(2 * std::numbers::pi * Hz * t + 0.3);
    });
  }
  TSignal& Noise(double Seconds, double dB) {
    // Each sample draws the next value from the generator this signal shares across all its
    // stretches; the lambda runs only inside Add, while this is alive.
    return Add(Seconds, [this, dB](double) { return FromDb(dB) * NextNoise(); });
  }
  TSignal& Silence(double Seconds) {
    return Add(Seconds, [](double) { return 0.0; });
  }
  // A chord whose notes change loudness four times a second.
  TSignal& Programme(double Seconds) {
    return Add(Seconds, [this](double t) {
      // The envelope swings between 0.05 and 0.35 four times a second; the three sines sum to at
      // most 2.2, so after the division each sample stays within 0.35 plus 0.01 of noise.
      const double env = 0.2 + 0.15 * std::sin(2 * std::numbers::pi * 4 * t);
      return env *
                 (std::sin(2 * std::numbers::pi * 220 * t) +
                  0.7 * std::sin(2 * std::numbers::pi * 277 * t) +
                  0.5 * std::sin(2 * std::numbers::pi * 330 * t)) /
                 2.2 +
             0.01 * NextNoise();
    });
  }
  // Noise added over everything so far.
  TSignal& WithNoise(double dB) {
    // Only samples already present get noise, so in a chain this must come last to cover every
    // stretch.
    for (double& v : FSamples) v += FromDb(dB) * NextNoise();
    return *this;
  }

  const std::vector<double>& Samples() const { return FSamples; }
  double Rate() const { return FRate; }

 private:
  // Uniform in [-1, 1), reproducible.
  double NextNoise() {
    // The state wraps modulo 2^64 as unsigned arithmetic; starting from 42, every TSignal yields
    // the same sequence, and the noise of a later stretch depends on how many values earlier ones
    // drew.
    FNoise = FNoise * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(FNoise >> 11) / 4503599627370496.0 - 1.0;
  }
  double FRate;
  std::uint64_t FNoise = 42;
  std::vector<double> FSamples;
};

// Feeds a signal to the finder in blocks as a file reader would; with Right given there are two
// channels, and Right must hold at least as many samples as Left, since its spans use Left's
// offsets and lengths.
std::optional<TToneFinding> Find(const TSignal& Left, const TSignal* Right = nullptr) {
  TToneFinder finder(Left.Rate(), Right ? 2 : 1);
  // Blocks of an odd size, so windows straddle them.
  constexpr std::size_t kBlock = 2205;
  const auto& l = Left.Samples();
  for (std::size_t at = 0; at < l.size(); at += kBlock) {
    // The last block is shorter: 10 s at 48000 Hz is 480000 samples, 217 full blocks of 2205 and
    // then 1515.
    const std::size_t n = std::min(kBlock, l.size() - at);
    const std::span<const double> left(l.data() + at, n);
    // Without Right the second span stays empty for every block.
    std::span<const double> right;
    if (Right) right = std::span<const double>(Right->Samples().data() + at, n);
    finder.Feed(left, right);
  }
  return finder.Result();
}

// Expected frequency, start and end in seconds and the reported level, which is the built peak
// level rounded to a tenth of a dB, as -12.04 to -12.0 and -6.55 to -6.6.
struct TToneCase {
  const char* Name;
  double Rate;
  std::function<void(TSignal&)> Build;
  double Hz, StartS, EndS, LevelDb;
};

class ToneFound : public ::testing::TestWithParam<TToneCase> {};

TEST_P(ToneFound, AtItsFrequencyPlaceAndLevel) {
  const TToneCase& c = GetParam();
  TSignal s(c.Rate);
  c.Build(s);
  const auto tone = Find(s);
  ASSERT_TRUE(tone.has_value());
  // Frequency may be off by 0.2%, 2 Hz at 1000 Hz or 30 Hz at 15000 Hz; start and end by 0.11 s;
  // the rounded level must match exactly.
  EXPECT_NEAR(tone->FrequencyHz, c.Hz, c.Hz * 0.002);
  EXPECT_NEAR(tone->StartSeconds, c.StartS, 0.11);
  EXPECT_NEAR(tone->EndSeconds, c.EndS, 0.11);
  EXPECT_DOUBLE_EQ(tone->LevelDb, c.LevelDb);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, ToneFound,
    ::testing::Values(
        TToneCase{"clean", 48000, [](TSignal& s) { s.Tone(10, 1000, -14); }, 1000, 0, 10, -14.0},
        TToneCase{"between_noise_and_programme", 44100,
                  [](TSignal& s) { s.Noise(3, -50).Tone(8, 400, -20.3).Programme(5); }, 400, 3, 11,
                  -20.3},
        TToneCase{"under_noise", 48000,
                  [](TSignal& s) { s.Programme(2).Tone(6, 1000, -12.04).WithNoise(-45); }, 1000, 2,
                  8, -12.0},
        TToneCase{"noisy_tone", 48000, [](TSignal& s) { s.Tone(6, 3150, -10).WithNoise(-28); },
                  3150, 0, 6, -10.0},
        TToneCase{"lowest_frequency", 44100, [](TSignal& s) { s.Silence(1).Tone(4, 50, -8); }, 50,
                  1, 5, -8.0},
        TToneCase{"highest_frequency", 44100, [](TSignal& s) { s.Tone(3, 15000, -6.55); }, 15000, 0,
                  3, -6.6},
        TToneCase{"high_rate", 96000, [](TSignal& s) { s.Programme(1).Tone(2.5, 10000, -3); },
                  10000, 1, 3.5, -3.0},
        TToneCase{"quiet_tone_keeps_its_level", 48000, [](TSignal& s) { s.Tone(5, 1000, -35); },
                  1000, 0, 5, -35.0},
        TToneCase{"full_scale", 48000, [](TSignal& s) { s.Tone(5, 315, 0.0); }, 315, 0, 5, 0.0},
        TToneCase{"steadiest_of_two", 48000,
                  [](TSignal& s) {
                    // A long tone wobbling by 0.8 dB, then a steady one.
                    s.Add(8,
                          [](double t) {
                            // The level swings between -10.4 and -9.6 dB at 0.3 Hz; the expected
                            // finding is the later, shorter 1000 Hz tone at 9 to 12 s, so a
                            // steadier tone wins over a longer one.
                            return FromDb(-10 + 0.4 * std::sin(2 * std::numbers::pi * 0.3 * t)) *
                                   std::sin(2 * std::numbers::pi * 700 * t);
                          })
                        .Programme(1)
                        .Tone(3, 1000, -18);
                  },
                  1000, 9, 12, -18.0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Nothing found, and the test that failed named.
TEST(ToneFinder, NothingWithoutASteadyToneOfTwoSeconds) {
  using enum TToneMissKind;
  // An empty Text leaves the message unchecked; only the kind is compared.
  const struct {
    const char* Name;
    std::function<void(TSignal&)> Build;
    TToneMissKind Kind;
    std::string Text;
  } cases[] = {
      {"programme only", [](TSignal& s) { s.Programme(10); }, NoSine,
       "no sine wave in any channel"},
      {"noise only", [](TSignal& s) { s.Noise(10, -20); }, NoSine, "no sine wave in any channel"},
      {"silence", [](TSignal& s) { s.Silence(5); }, NoSine, "no sine wave in any channel"},
      {"tone too short", [](TSignal& s) { s.Programme(1).Tone(1.0, 1000, -10).Programme(2); },
       TooShort, "too short: steady for 1.0 s, 2 s needed"},
      {"tone below 50 Hz", [](TSignal& s) { s.Tone(5, 40, -10); }, OutOfBand,
       "not a reference tone: 40 Hz, outside 50 to 15000 Hz"},
      {"tone above 15 kHz", [](TSignal& s) { s.Tone(5, 16000, -10); }, OutOfBand,
       "not a reference tone: 16000 Hz, outside 50 to 15000 Hz"},
      {"hum, not a reference", [](TSignal& s) { s.Tone(5, 50, -50); }, TooQuiet,
       "too quiet: -50.0 dB, at least -40 dB needed"},
      {"level not steady",
       [](TSignal& s) {
         s.Add(6, [](double t) {
           // The level swings 1.5 dB either way once a second, so no stretch stays steady long
           // enough and the miss is TooShort.
           return FromDb(-10 + 1.5 * std::sin(2 * std::numbers::pi * 1.0 * t)) *
                  std::sin(2 * std::numbers::pi * 1000 * t);
         });
       },
       TooShort, ""},
      {"sweep",
       [](TSignal& s) {
         s.Add(6, [](double t) {
           // The phase 200t + 300t² gives a frequency of 200 + 600t Hz, rising from 200 to 3800 Hz
           // over six seconds, so there is never one sine to find.
           return 0.3 * std::sin(2 * std::numbers::pi * (200 * t + 300 * t * t));
         });
       },
       NoSine, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSignal s(44100);
    c.Build(s);
    TToneFinder finder(s.Rate(), 1);
    // The whole signal goes in one call, with an empty second channel.
    finder.Feed(s.Samples(), {});
    EXPECT_FALSE(finder.Result().has_value());
    const TToneMiss miss = finder.Miss();
    EXPECT_EQ(miss.Kind, c.Kind);
    if (!c.Text.empty()) {
      EXPECT_EQ(ToneMissText(miss), c.Text);
    }
    // A TooShort miss reports its longest steady stretch, which must fall under the required
    // minimum.
    if (c.Kind == TooShort) {
      EXPECT_LT(miss.LongestSeconds, kToneMinSeconds);
    }
  }
}

TEST(ToneFinder, LooksOnlyAtTheFirstFiveMinutes) {
  TSignal late(44100);
  // This tone runs from 299 to 309 s, so only 1 s of it lies within the first 300 s: too short to
  // count.
  late.Silence(299).Tone(10, 1000, -10);
  EXPECT_FALSE(Find(late).has_value());
  TSignal early(44100);
  // Here 3 s of tone fall before 300 s, enough to find, and the finding ends at the 300 s limit,
  // not at 307 s.
  early.Silence(297).Tone(10, 1000, -10);
  const auto tone = Find(early);
  ASSERT_TRUE(tone.has_value());
  EXPECT_NEAR(tone->EndSeconds, 300.0, 0.01);
}

TEST(ToneFinder, StereoChannelsAreMeasuredAndADifferenceIsNoted) {
  const struct {
    double Left, Right, Level;
    bool Differ;
  } cases[] = {{-14, -14, -14.0, false}, {-14, -14.4, -14.2, false}, {-14, -15.2, -14.6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Right);
    TSignal l(48000), r(48000);
    l.Programme(1).Tone(5, 1000, c.Left);
    r.Programme(1).Tone(5, 1000, c.Right);
    const auto tone = Find(l, &r);
    ASSERT_TRUE(tone.has_value());
    EXPECT_NEAR(tone->ChannelDb[0], c.Left, 0.05);
    EXPECT_NEAR(tone->ChannelDb[1], c.Right, 0.05);
    EXPECT_DOUBLE_EQ(tone->LevelDb, c.Level);
    EXPECT_EQ(tone->ChannelsDiffer(), c.Differ);
  }
  // A tone on one channel only is no reference for both.
  TSignal l(48000), r(48000);
  // Tone on the left and programme on the right: no finding, even though one channel holds a good
  // tone.
  l.Tone(5, 1000, -10);
  r.Programme(5);
  EXPECT_FALSE(Find(l, &r).has_value());
}

TEST(ToneFinder, ReferenceLevelIsRoundedNeverHeld) {
  const struct {
    double Peak, Level;
    bool InRange;
  } cases[] = {{-14.04, -14.0, true}, {-14.05, -14.1, true}, {-0.02, 0.0, true},
               {0.3, 0.3, false},     {-29.96, -30.0, true}, {-31.0, -31.0, false},
               {3.0, 3.0, false},     {-35.04, -35.0, false}};
  for (const auto& c : cases) {
    TToneFinding t;
    t.LevelDb = ReferenceLevelFor(c.Peak);
    EXPECT_DOUBLE_EQ(t.LevelDb, c.Level) << c.Peak;
    EXPECT_EQ(t.InRange(), c.InRange) << c.Peak;
  }
}

// Any number of channels: each measured, a tone missing from some named.
TEST(ToneFinder, EveryChannelOfAMultichannelFile) {
  const struct {
    const char* Name;
    std::vector<std::optional<double>> ToneDb;  // per channel; none: programme
    std::optional<double> Level;
    bool Differ;
    // One-based numbers of the channels that hold the tone, as in "in channels 1, 3 only".
    std::vector<std::uint32_t> InChannels;
  } cases[] = {
      {"four agree", {-14, -14.2, -13.8, -14}, -14.0, false, {}},
      {"one of four apart", {-12, -12, -20, -12}, -14.0, true, {}},
      {"six channels", {-6, -6, -6, -6, -6, -6}, -6.0, false, {}},
      {"left only", {-10, std::nullopt}, std::nullopt, false, {1}},
      {"two of four", {-10, std::nullopt, -10, std::nullopt}, std::nullopt, false, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TSignal> channels;
    for (const auto& db : c.ToneDb) {
      TSignal s(48000);
      // Every channel starts with 1 s of programme, then has 4 s of tone or 4 more of programme.
      s.Programme(1);
      if (db)
        s.Tone(4, 1000, *db);
      else
        s.Programme(4);
      channels.push_back(s);
    }
    TToneFinder finder(48000, static_cast<std::uint32_t>(channels.size()));
    std::vector<std::span<const double>> spans;
    // The spans are taken only after all channels are pushed, so the vector no longer moves the
    // samples they view.
    for (const TSignal& s : channels) spans.emplace_back(s.Samples());
    finder.FeedChannels(spans);
    const auto tone = finder.Result();
    // A finding is expected exactly when a level is given; then every channel has a tone, so
    // ToneDb[ch] can be dereferenced below.
    ASSERT_EQ(tone.has_value(), c.Level.has_value());
    if (tone) {
      EXPECT_EQ(tone->Channels, channels.size());
      ASSERT_EQ(tone->ChannelDb.size(), channels.size());
      for (std::size_t ch = 0; ch < channels.size(); ++ch)
        EXPECT_NEAR(tone->ChannelDb[ch], *c.ToneDb[ch], 0.05) << ch;
      EXPECT_DOUBLE_EQ(tone->LevelDb, *c.Level);
      EXPECT_EQ(tone->ChannelsDiffer(), c.Differ);
    } else {
      const TToneMiss miss = finder.Miss();
      EXPECT_EQ(miss.Kind, TToneMissKind::NotInAll);
      EXPECT_EQ(miss.InChannels, c.InChannels);
      EXPECT_EQ(miss.Channels, channels.size());
    }
  }
  // The miss text is checked on a hand-built miss, independent of any signal.
  TToneMiss miss;
  miss.Kind = TToneMissKind::NotInAll;
  miss.Channels = 2;
  miss.InChannels = {1};
  EXPECT_EQ(ToneMissText(miss), "in channel 1 only, of 2");
  miss.Channels = 4;
  miss.InChannels = {1, 3};
  EXPECT_EQ(ToneMissText(miss), "in channels 1, 3 only, of 4");
}

TEST(ToneFinder, TextsNameToneTimeAndLevel) {
  TToneFinding t;
  t.FrequencyHz = 999.8;
  t.StartSeconds = 0.0;
  t.EndSeconds = 10.0;
  t.Channels = 2;
  t.ChannelDb = {-14.02, -13.98};
  t.LevelDb = -14.0;
  // The frequency is rounded to whole hertz, 999.8 to 1000, and times are shown as minutes and
  // seconds; the report line gives seconds to one decimal.
  EXPECT_EQ(ToneSummary(t), "1000 Hz tone at 0:00\u20130:10: -14.0 dB");
  EXPECT_EQ(ToneReportLine("take.wav", t),
            "take.wav: reference level -14.0 dB (1000 Hz tone, 0.0\u201310.0 s)");
  t.StartSeconds = 62.3;
  t.EndSeconds = 75.0;
  // Channels 1.2 dB apart: the summary adds both levels, and with two channels they are named left
  // and right.
  t.ChannelDb = {-14.0, -15.2};
  t.LevelDb = -14.6;
  EXPECT_EQ(ToneSummary(t),
            "1000 Hz tone at 1:02\u20131:15: -14.6 dB; channels differ: left -14.0 dB, right "
            "-15.2 dB");
  // No one level where the channels differ.
  EXPECT_EQ(
      ToneReportLine("b.wav", t),
      "b.wav: channels differ: left -14.0 dB, right -15.2 dB (1000 Hz tone, 62.3\u201375.0 s)");
  // With three channels they are named by number, and the report line still gives no single level.
  t.ChannelDb = {-12.0, -12.0, -20.0};
  t.Channels = 3;
  EXPECT_EQ(ToneReportLine("c.wav", t),
            "c.wav: channels differ: channel 1 -12.0 dB, channel 2 -12.0 dB, channel 3 -20.0 dB "
            "(1000 Hz tone, 62.3\u201375.0 s)");
  // A negative zero level is printed as 0.0, not -0.0.
  t.LevelDb = -0.0;
  t.Channels = 1;
  t.ChannelDb = {-0.0};
  EXPECT_EQ(ToneReportLine("a.wav", t),
            "a.wav: reference level 0.0 dB (1000 Hz tone, 62.3\u201375.0 s)");
  // A picked channel is named in the report, and a level of -35.0 dB gets the range note in the
  // summary.
  t.Picked = 3;
  t.LevelDb = -35.0;
  t.ChannelDb = {-35.0};
  EXPECT_EQ(ToneReportLine("a.wav", t),
            "a.wav: reference level -35.0 dB (channel 3, 1000 Hz tone, 62.3\u201375.0 s)");
  EXPECT_EQ(ToneSummary(t), "1000 Hz tone at 1:02\u20131:15: -35.0 dB; outside -30.0 to 0.0 dB");
}

// 16-bit stereo frames of a signal on both channels.
test::TBytes Pcm16(const std::vector<double>& x) {
  test::TBytes b;
  for (const double v : x) {
    // Each sample is scaled by 32767, rounded and stored as a 16-bit two's complement value,
    // written once for each of the two channels: 0.5 becomes 16384.
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
    for (int ch = 0; ch < 2; ++ch) test::AppendLE16(b, s);
  }
  return b;
}

TEST(MeasureFile, ReadsTheToneFromAWavFile) {
  test::TTempDir dir;
  TSignal s(44100);
  // 1 s of noise, 4 s of tone at -14 dB, then 1 s of programme, so the tone starts near 1.0 s.
  s.Noise(1, -60).Tone(4, 1000, -14).Programme(1);
  const std::string path =
      dir.Write("tone.wav", test::CanonicalWav(test::TFmt{}, Pcm16(s.Samples())));
  const TMeasureResult r = MeasureFile(path);
  EXPECT_FALSE(r.Error.has_value());
  ASSERT_TRUE(r.Tone.has_value());
  EXPECT_DOUBLE_EQ(r.Tone->LevelDb, -14.0);
  EXPECT_EQ(r.Tone->Channels, 2u);
  EXPECT_NEAR(r.Tone->StartSeconds, 1.0, 0.11);

  TSignal none(44100);
  none.Programme(3);
  const TMeasureResult n =
      MeasureFile(dir.Write("none.wav", test::CanonicalWav(test::TFmt{}, Pcm16(none.Samples()))));
  // A readable file without a tone is no error: the tone is simply absent.
  EXPECT_FALSE(n.Error.has_value());
  EXPECT_FALSE(n.Tone.has_value());
}

// Four channels of 16 bits, the tone at its own level in each.
TEST(MeasureFile, MeasuresEveryChannelOrThePickedOne) {
  test::TTempDir dir;
  const std::array<double, 4> levels = {-12, -20, -12, -12};
  // Four copies of an empty signal, each with its own noise state starting from the same seed.
  std::vector<TSignal> channels(4, TSignal(44100));
  for (std::size_t ch = 0; ch < 4; ++ch) channels[ch].Programme(1).Tone(3, 1000, levels[ch]);
  test::TBytes data;
  // Frames are interleaved: for each sample index, one 16-bit value per channel in order.
  for (std::size_t i = 0; i < channels[0].Samples().size(); ++i)
    for (const TSignal& s : channels)
      test::AppendLE16(data, static_cast<std::uint16_t>(
                                 static_cast<std::int16_t>(std::lround(s.Samples()[i] * 32767))));
  // Integer samples, 4 channels, 44100 Hz, 8 bytes per frame, 16 bits per sample.
  const std::string path = dir.Write("four.wav", test::CanonicalWav({1, 4, 44100, 8, 16}, data));

  const TMeasureResult all = MeasureFile(path);
  ASSERT_FALSE(all.Error.has_value());
  ASSERT_TRUE(all.Tone.has_value());
  EXPECT_EQ(all.Channels, 4U);
  ASSERT_EQ(all.Tone->ChannelDb.size(), 4U);
  for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(all.Tone->ChannelDb[ch], levels[ch], 0.05);
  EXPECT_TRUE(all.Tone->ChannelsDiffer());

  // Channel 2 is counted from one, so it measures the -20 dB channel alone; with one channel
  // measured nothing can differ.
  const TMeasureResult second = MeasureFile(path, {.Channel = 2, .Stop = {}});
  ASSERT_TRUE(second.Tone.has_value());
  EXPECT_EQ(second.Tone->Picked, 2U);
  EXPECT_FALSE(second.Tone->ChannelsDiffer());
  EXPECT_DOUBLE_EQ(second.Tone->LevelDb, -20.0);

  EXPECT_TRUE(MeasureFile(path, {.Channel = 5, .Stop = {}}).NoSuchChannel);

  int asked = 0;
  // The stop callback answers true from its fourth call on, so measuring ends early, marked as
  // interrupted and with no tone.
  const TMeasureResult stopped =
      MeasureFile(path, {.Channel = 0, .Stop = [&asked] { return ++asked > 3; }});
  EXPECT_TRUE(stopped.Interrupted);
  EXPECT_FALSE(stopped.Tone.has_value());
}

TEST(MeasureFile, UnreadableFilesSayWhy) {
  test::TTempDir dir;
  const struct {
    std::string Path;
    TMessageId Error;
  } cases[] = {
      {dir.File("missing.wav"), TMessageId::CannotOpen},
      {dir.Write("rifx.wav", test::TBytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}),
       TMessageId::NoRiffFile},
      {dir.Write("22050.wav",
                 test::CanonicalWav(test::TFmt{.SampleRate = 22050}, test::TBytes(400, 0))),
       TMessageId::NotSupportedRate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const TMeasureResult r = MeasureFile(c.Path);
    EXPECT_EQ(r.Error, c.Error) << c.Path;
    EXPECT_FALSE(r.Tone.has_value());
  }
}

}  // namespace
}  // namespace q7
