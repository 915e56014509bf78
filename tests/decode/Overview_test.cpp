// The whole-file overview on small built files: envelopes against the
// signal and the decoder, the tone's span, bands at their limits, the
// pass's progress and stop, and the picture drawn from it.
#include "Overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "OverviewPicture.h"
#include "PngBytes.h"
#include "SampleConversion.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

constexpr std::uint32_t Rate = 44100;

// Float samples, exactly as given, the channels interleaved.
TBytes FloatWav(const std::vector<std::vector<double>>& channels) {
  TBytes data;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const std::vector<double>& channel : channels)
      test::AppendLE32(data, std::bit_cast<std::uint32_t>(static_cast<float>(channel[i])));
  const auto n = static_cast<std::uint16_t>(channels.size());
  return test::CanonicalWav({3, n, Rate, static_cast<std::uint16_t>(4 * n), 32}, data);
}
TBytes FloatWav(const std::vector<double>& left) {
  return FloatWav(std::vector<std::vector<double>>{left});
}
TBytes FloatWav(const std::vector<double>& left, const std::vector<double>& right) {
  return FloatWav(std::vector<std::vector<double>>{left, right});
}

std::vector<double> Tone(const double seconds, const double hz, const double amplitude) {
  std::vector<double> s(static_cast<std::size_t>(seconds * Rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / Rate);
  return s;
}

std::vector<double> Noise(const double seconds, const double amplitude, const unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<double> s(static_cast<std::size_t>(seconds * Rate));
  for (double& v : s) v = uniform(random);
  return s;
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The min and max of each column's samples, the columns cut as the overview cuts them.
std::vector<std::pair<float, float>> ColumnEnvelope(const std::vector<double>& s,
                                                    const std::size_t columns) {
  std::vector<std::pair<float, float>> env(columns, {INFINITY, -INFINITY});
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto& [lo, hi] = env[i * columns / s.size()];
    lo = std::min(lo, static_cast<float>(s[i]));
    hi = std::max(hi, static_cast<float>(s[i]));
  }
  return env;
}

class OverviewTest : public ::testing::Test {
 protected:
  TOverviewResult Analyse(const TBytes& file, const TOverviewRequest& request,
                          const TOverviewHooks& hooks = {}) {
    return AnalyseOverview(FDir.Write("in.wav", file), request, hooks);
  }
  test::TTempDir FDir;
};

// Both passes find the input's envelope; the decoding pass also the
// decoder's output, the same as a fresh decoder over the whole signal.
TEST_F(OverviewTest, EnvelopesFollowTheInputAndTheDecoder) {
  const std::size_t frames = 3 * 9600 + 1234, columns = 37;
  std::vector<double> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = 0.8 * std::sin(0.002 * double(i)) * std::sin(0.05 * double(i));
    right[i] = (double(i % 1000) - 500.0) / 1000.0;
  }
  TQ7Calc decoder;
  ASSERT_TRUE(decoder.Setup(Rate, 2, 0));
  decoder.SetLevel(-6.0);
  std::vector<double> outLeft(frames), outRight(frames);
  // Float samples as the file holds them.
  std::vector<double> inLeft(frames), inRight(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    inLeft[i] = static_cast<float>(left[i]);
    inRight[i] = static_cast<float>(right[i]);
  }
  for (std::size_t at = 0; at < frames; at += TQ7Calc::kMaxBlockFrames) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(TQ7Calc::kMaxBlockFrames, frames - at));
    ASSERT_EQ(
        decoder.Process(std::span(inLeft).subspan(at, n), std::span(inRight).subspan(at, n),
                        std::span(outLeft).subspan(at, n), std::span(outRight).subspan(at, n), n),
        static_cast<std::int32_t>(n));
  }
  const auto wantIn = std::array{ColumnEnvelope(inLeft, columns), ColumnEnvelope(inRight, columns)};
  const auto wantOut =
      std::array{ColumnEnvelope(outLeft, columns), ColumnEnvelope(outRight, columns)};

  const TBytes file = FloatWav(left, right);
  for (const bool decode : {false, true}) {
    SCOPED_TRACE(decode ? "decoded" : "input only");
    const TOverviewResult r = Analyse(file, {columns, -6.0, decode});
    ASSERT_EQ(r.Status, TOverviewStatus::Done) << r.Fault;
    const TOverview& o = r.Overview;
    ASSERT_EQ(o.Columns, columns);
    ASSERT_EQ(o.Channels, 2U);
    ASSERT_EQ(o.Cells.size(), columns * 2);
    EXPECT_EQ(o.Decoded, decode);
    EXPECT_EQ(o.FilledColumns, columns);
    for (std::size_t c = 0; c < columns; ++c)
      for (std::uint32_t ch = 0; ch < 2; ++ch) {
        const TOverviewCell& cell = o.Cell(c, ch);
        ASSERT_TRUE(cell.HasInput);
        EXPECT_EQ(cell.InMin, wantIn[ch][c].first) << c;
        EXPECT_EQ(cell.InMax, wantIn[ch][c].second) << c;
        ASSERT_EQ(cell.HasOutput, decode);
        if (!decode) continue;
        EXPECT_EQ(cell.OutMin, wantOut[ch][c].first) << c;
        EXPECT_EQ(cell.OutMax, wantOut[ch][c].second) << c;
      }
  }
}

// One channel shows one lane, three or more the first two; the columns
// stay as asked however long the file.
TEST_F(OverviewTest, ChannelsShownAndColumnsFixed) {
  const std::vector<double> a = Tone(4.0, 440, 0.5), b = Tone(4.0, 440, 0.25);
  const struct {
    std::vector<std::vector<double>> Channels;
    std::uint32_t Shown;
  } cases[] = {{{a}, 1}, {{a, b, a}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Channels.size());
    const TOverviewResult r = Analyse(FloatWav(c.Channels), {64, -10.0, true});
    ASSERT_EQ(r.Status, TOverviewStatus::Done) << r.Fault;
    EXPECT_EQ(r.Overview.Channels, c.Shown);
    EXPECT_EQ(r.Overview.Cells.size(), 64U * c.Shown);
    EXPECT_NEAR(r.Overview.Seconds(), 4.0, 1e-9);
    for (std::size_t col = 0; col < 64; ++col)
      for (std::uint32_t ch = 0; ch < c.Shown; ++ch) {
        EXPECT_NEAR(r.Overview.Cell(col, ch).InMax, ch == 0 ? 0.5 : 0.25, 1e-3);
        EXPECT_TRUE(r.Overview.Cell(col, ch).HasOutput);
        EXPECT_GT(r.Overview.Cell(col, ch).OutMax, 0.0F);
      }
  }
}

// A steady tone at the head, then programme: the tone's span is found and drawn.
TEST_F(OverviewTest, ToneSpanIsFoundAndMarked) {
  const std::vector<double> signal = Join(Tone(3.0, 1000, 0.2), Noise(3.0, 0.3, 7));
  const TOverviewResult r = Analyse(FloatWav(signal, signal), {120, -10.0, false});
  ASSERT_EQ(r.Status, TOverviewStatus::Done);
  ASSERT_TRUE(r.Overview.Tone);
  EXPECT_NEAR(r.Overview.Tone->FrequencyHz, 1000.0, 1.0);
  EXPECT_NEAR(r.Overview.Tone->StartSeconds, 0.0, 0.15);
  EXPECT_NEAR(r.Overview.Tone->EndSeconds, 3.0, 0.15);

  // The bar over the tone's time only, wherever the margin puts the time axis.
  for (const std::size_t scale : {1U, 2U}) {
    SCOPED_TRACE(scale);
    const TOverviewStyle style{scale, {}};
    const TRaster picture = DrawOverview(r.Overview, 240 * scale, kDefaultOverviewHeight, style);
    const TOverviewLayout layout =
        OverviewLayout(r.Overview.Channels, 240 * scale, kDefaultOverviewHeight, style);
    EXPECT_GT(layout.PlotLeft, 0U);
    for (std::size_t x = layout.PlotLeft; x < layout.PlotRight; ++x) {
      const double t = OverviewSecondsAt(r.Overview, layout, double(x) + 0.5);
      if (t < 2.8 || t > 3.2) {
        EXPECT_EQ(picture.At(x, 0) == overview_colours::kToneBar, t < 2.8) << x;
      }
    }
  }

  const TOverviewResult none = Analyse(FloatWav(Noise(3.0, 0.3, 8)), {120, -10.0, false});
  ASSERT_EQ(none.Status, TOverviewStatus::Done);
  EXPECT_FALSE(none.Overview.Tone);
}

// Silence rests every band at -32 dB; loud noise against a low reference
// level drives band D to +10 dB. Both are found as stretches and drawn in
// the strip under the gains; nothing is marked where no band is at a limit.
TEST_F(OverviewTest, BandsAtTheirLimitsAreMarked) {
  const std::vector<double> signal = Join(std::vector<double>(2 * Rate, 0.0), Noise(4.0, 0.9, 3));
  const std::size_t columns = 60;
  const TOverviewResult r = Analyse(FloatWav(signal), {columns, -30.0, true});
  ASSERT_EQ(r.Status, TOverviewStatus::Done) << r.Fault;
  const std::vector<TLimitStretch> stretches = r.Overview.LimitStretches();
  const auto find = [&](const std::uint32_t band, const bool high) {
    return std::find_if(stretches.begin(), stretches.end(),
                        [&](const TLimitStretch& s) { return s.Band == band && s.High == high; });
  };

  for (std::uint32_t band = 0; band < kOverviewBands; ++band) {
    SCOPED_TRACE(band);
    // At rest from the start until the noise begins (column 20), never after.
    const auto low = find(band, false);
    ASSERT_NE(low, stretches.end());
    EXPECT_EQ(low->FirstColumn, 0U);
    EXPECT_EQ(low->EndColumn, 20U);
    EXPECT_DOUBLE_EQ(low->EndSeconds, 2.0);
    EXPECT_EQ(std::count_if(stretches.begin(), stretches.end(),
                            [&](const TLimitStretch& s) { return s.Band == band && !s.High; }),
              1);
    EXPECT_NEAR(r.Overview.Cell(5, 0).GainDb[band], BandGainDb(MinControlVoltage), 1e-4);
  }
  // Band D reaches the top soon after the noise begins; band A stays well below.
  const auto high = find(3, true);
  ASSERT_NE(high, stretches.end());
  EXPECT_GE(high->FirstColumn, 20U);
  EXPECT_LT(high->FirstColumn, 30U);
  EXPECT_EQ(find(0, true), stretches.end());
  EXPECT_LT(r.Overview.Cell(columns - 1, 0).GainDb[0], 8.0);
  EXPECT_GT(r.Overview.Cell(columns - 1, 0).GainDb[3], 9.5);

  // Too narrow for labels: one pixel column per overview column. Band D's
  // own lane has the marks, at its top for +10 dB and at its bottom for -32.
  const TRaster picture = DrawOverview(r.Overview, columns, kDefaultOverviewHeight);
  const TOverviewLayout layout = OverviewLayout(1, columns, kDefaultOverviewHeight);
  ASSERT_EQ(layout.PlotLeft, 0U);
  const TOverviewLayout::TLane& lane = layout.Lanes[0];
  for (std::size_t band = 0; band < kOverviewBands; ++band) {
    const std::size_t top = lane.BandTop[band], bottom = lane.BandBottom[band] - 1;
    EXPECT_EQ(picture.At(5, bottom), overview_colours::kAtLow) << band;
    EXPECT_NE(picture.At(5, top), overview_colours::kAtHigh) << band;
    EXPECT_EQ(picture.At(high->FirstColumn, top) == overview_colours::kAtHigh, band == 3) << band;
    EXPECT_NE(picture.At(high->FirstColumn, bottom), overview_colours::kAtLow);
    // Between silence and the top: no mark.
    for (std::size_t x = 20; x < high->FirstColumn; ++x) {
      EXPECT_NE(picture.At(x, top), overview_colours::kAtHigh);
      EXPECT_NE(picture.At(x, bottom), overview_colours::kAtLow);
    }
  }
}

// 16-bit samples, as the output of such a file is written.
TBytes Pcm16Wav(const std::vector<double>& left, const std::vector<double>& right) {
  TBytes data(left.size() * 4);
  SamplesToBytes({4, 2, 1}, left, right, data, static_cast<std::uint32_t>(data.size()));
  return test::CanonicalWav({1, 2, Rate, 4, 16}, data);
}

// Loud noise between quiet stretches, decoded at a low level: a 16-bit
// file's output clips there in both channels, and only there, which the
// picture marks along the waveform's edges. A float file's output holds
// the same values and clips nowhere.
TEST_F(OverviewTest, ClippedSpansAreMarked) {
  const std::vector<double> left = Join(Join(Noise(2.0, 0.01, 1), Noise(2.0, 0.9, 2)),
                                        Noise(2.0, 0.01, 3));
  const std::vector<double> right = Join(Join(Noise(2.0, 0.01, 4), Noise(2.0, 0.7, 5)),
                                         Noise(2.0, 0.01, 6));
  const std::size_t columns = 60;
  const TOverviewResult r = Analyse(Pcm16Wav(left, right), {columns, -30.0, true});
  ASSERT_EQ(r.Status, TOverviewStatus::Done) << r.Fault;
  for (std::uint32_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    std::size_t clipped = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      const bool loud = c >= 20 && c < 40;
      EXPECT_TRUE(loud || !r.Overview.Cell(c, ch).Clipped) << c;
      clipped += r.Overview.Cell(c, ch).Clipped;
    }
    EXPECT_GT(clipped, 15U);
  }
  const TRaster picture = DrawOverview(r.Overview, columns, kDefaultOverviewHeight);
  const TOverviewLayout layout = OverviewLayout(2, columns, kDefaultOverviewHeight);
  for (std::uint32_t ch = 0; ch < 2; ++ch)
    for (std::size_t c = 0; c < columns; ++c) {
      const TOverviewLayout::TLane& lane = layout.Lanes[ch];
      const bool marked = r.Overview.Cell(c, ch).Clipped;
      EXPECT_EQ(picture.At(c, lane.WaveTop) == overview_colours::kClipped, marked) << c;
      EXPECT_EQ(picture.At(c, lane.WaveBottom - 1) == overview_colours::kClipped, marked) << c;
    }

  const TOverviewResult floats = Analyse(FloatWav(left, right), {columns, -30.0, true});
  ASSERT_EQ(floats.Status, TOverviewStatus::Done);
  for (const TOverviewCell& cell : floats.Overview.Cells) EXPECT_FALSE(cell.Clipped);
}

// The PNG's parts for an engineer: the decoded output as an outline that
// leaves the input's fill visible inside it, a labelled time axis, a
// legend and the caption, all twice as large at scale 2; a picture too
// small for text keeps only the lanes.
TEST_F(OverviewTest, PictureCarriesAxisLegendAndCaption) {
  const std::vector<double> signal = Join(Tone(2.5, 1000, 0.3), Noise(3.5, 0.6, 5));
  const TOverviewResult r = Analyse(FloatWav(signal, Noise(6.0, 0.1, 6)), {600, -10.0, true});
  ASSERT_EQ(r.Status, TOverviewStatus::Done);
  const std::string caption = OverviewCaption(r.Overview, "tape 7.wav", -10.0);
  EXPECT_EQ(caption, "tape 7.wav   level -10.0 dB   32-bit float, 44100 Hz, stereo   0:06.0");
  const auto count = [](const TRaster& p, const std::size_t top, const std::size_t bottom,
                        const TRgb c) {
    std::size_t n = 0;
    for (std::size_t y = top; y < bottom; ++y)
      for (std::size_t x = 0; x < p.Width; ++x) n += p.At(x, y) == c;
    return n;
  };
  std::size_t textAtOne = 0;
  for (const std::size_t scale : {1U, 2U}) {
    SCOPED_TRACE(scale);
    const TOverviewStyle style{scale, caption};
    const std::size_t width = 1200 * scale, height = kDefaultOverviewHeight * scale;
    const TRaster p = DrawOverview(r.Overview, width, height, style);
    ASSERT_EQ(p.Width, width);
    ASSERT_EQ(p.Height, height);
    const TOverviewLayout l = OverviewLayout(2, width, height, style);
    ASSERT_TRUE(l.Labels);
    ASSERT_GT(l.CaptionBottom, l.CaptionTop);
    ASSERT_GT(l.LegendBottom, l.LegendTop);
    ASSERT_GT(l.AxisBottom, l.AxisTop);
    EXPECT_LE(l.Lanes.back().BandBottom.back(), l.AxisTop);
    const std::size_t text = count(p, l.CaptionTop, l.CaptionBottom, overview_colours::kText);
    EXPECT_GT(text, 200U);
    if (scale == 1) {
      textAtOne = text;
    } else {
      EXPECT_EQ(text, 4 * textAtOne);
    }
    EXPECT_GT(count(p, l.AxisTop, l.AxisBottom, overview_colours::kText), 100U * scale);
    EXPECT_GT(count(p, l.LegendTop, l.LegendBottom, overview_colours::kOutput), 0U);

    // In the noise the input's fill shows within the decoded outline.
    const TOverviewLayout::TLane& lane = l.Lanes[0];
    const auto x = static_cast<std::size_t>(l.PlotLeft + (l.PlotRight - l.PlotLeft) * 0.8);
    std::size_t input = 0, output = 0;
    for (std::size_t y = lane.WaveTop; y < lane.WaveBottom; ++y) {
      input += p.At(x, y) == overview_colours::kInput;
      output += p.At(x, y) == overview_colours::kOutput;
    }
    EXPECT_GT(input, 10U * scale);
    EXPECT_GE(output, 2U * scale);
    EXPECT_LT(output, 8U * scale);
  }
  // No caption asked for, none drawn; no room, no text.
  EXPECT_EQ(OverviewLayout(2, 1200, kDefaultOverviewHeight).CaptionBottom, 0U);
  const TOverviewLayout tiny = OverviewLayout(2, 300, 60);
  EXPECT_FALSE(tiny.Labels);
  EXPECT_EQ(tiny.PlotLeft, 0U);
  EXPECT_EQ(tiny.AxisBottom, 0U);
}

// Progress rises to the whole file with the overview filling behind it; a
// stop ends the pass at once.
TEST_F(OverviewTest, ProgressFillsAndStopEnds) {
  const TBytes file = FloatWav(Noise(3.0, 0.5, 1), Noise(3.0, 0.5, 2));
  for (const bool decode : {false, true}) {
    SCOPED_TRACE(decode ? "decoded" : "input only");
    double last = 0.0;
    std::size_t filled = 0, calls = 0;
    const TOverviewResult r =
        Analyse(file, {50, -10.0, decode}, {{}, [&](const double done, const TOverview& soFar) {
                                              EXPECT_GE(done, last);
                                              EXPECT_GE(soFar.FilledColumns, filled);
                                              last = done;
                                              filled = soFar.FilledColumns;
                                              ++calls;
                                            },
                                            {}});
    ASSERT_EQ(r.Status, TOverviewStatus::Done);
    EXPECT_GT(calls, 2U);
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(filled, 50U);

    std::size_t asked = 0;
    const TOverviewResult stopped =
        Analyse(file, {50, -10.0, decode}, {[&asked] { return ++asked > 2; }, {}, {}});
    EXPECT_EQ(stopped.Status, TOverviewStatus::Stopped);
    EXPECT_EQ(asked, 3U);
    // Stopped early: no claim of a tone or of the whole file.
    EXPECT_LT(stopped.Overview.FilledColumns, 50U);
  }
}

TEST_F(OverviewTest, UnreadableInputsSayWhy) {
  const struct {
    const char* Name;
    TBytes Bytes;
    TMessageId Message;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o'}, TMessageId::NoRiffFile},
      {"rate", test::CanonicalWav({1, 1, 22050, 2, 16}, TBytes(100)), TMessageId::NotSupportedRate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOverviewResult r = Analyse(c.Bytes, {});
    EXPECT_EQ(r.Status, TOverviewStatus::Failed);
    EXPECT_EQ(r.Error, c.Message);
  }
  const TOverviewResult missing = AnalyseOverview(FDir.File("absent.wav"), {});
  EXPECT_EQ(missing.Error, TMessageId::CannotOpen);
}

// No frames: nothing to show, but a picture all the same.
TEST_F(OverviewTest, EmptyDataGivesAnEmptyPicture) {
  const TBytes file = test::Riff({test::Chunk("fmt ", test::FmtBody({})),
                                  test::ChunkHeader("data", 0), test::Chunk("LIST", TBytes(4, 1))});
  for (const bool decode : {false, true}) {
    const TOverviewResult r = Analyse(file, {100, -10.0, decode});
    ASSERT_EQ(r.Status, TOverviewStatus::Done) << r.Fault;
    EXPECT_EQ(r.Overview.Columns, 0U);
    EXPECT_TRUE(r.Overview.LimitStretches().empty());
    const TRaster picture = DrawOverview(r.Overview, 0, 0);
    EXPECT_EQ(picture.Width, kMinOverviewWidth);
    EXPECT_EQ(picture.At(0, 0), overview_colours::kUnreached);
  }
}

// The PNG as a decoder nobody here wrote reads it: python's zlib with every
// chunk's CRC checked, the rows unfiltered and compared pixel for pixel. Both
// writers: the file written by WritePng, and the bytes of the zlib encoder
// that the builds without libpng write.
TEST_F(OverviewTest, PngReadsBackAsDrawn) {
  const std::vector<double> signal = Join(Tone(2.5, 1000, 0.3), Noise(1.5, 0.6, 5));
  const TOverviewResult r = Analyse(FloatWav(signal, Noise(4.0, 0.1, 6)), {300, -10.0, true});
  ASSERT_EQ(r.Status, TOverviewStatus::Done);
  const TRaster picture = DrawOverview(r.Overview, 301, 203);
  std::vector<std::uint8_t> encoded;
  ASSERT_EQ(EncodePng(picture, encoded), "");
  const std::string written = FDir.File("o.png"), raw = FDir.File("o.rgb");
  ASSERT_EQ(WritePng(written, picture), "");
  for (const std::string& png : {written, FDir.Write("z.png", encoded)}) {
    SCOPED_TRACE(png);
    const std::string command = "python3 " Q7_PNG_READER " '" + png + "' '" + raw + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ASSERT_EQ(::pclose(pipe), 0) << line;
    ASSERT_TRUE(got);
    EXPECT_STREQ(line, "301 203 8 2\n");
    const TBytes bytes = test::ReadFileBytes(raw);
    ASSERT_EQ(bytes.size(), picture.Pixels.size() * 3);
    EXPECT_EQ(std::memcmp(bytes.data(), picture.Pixels.data(), bytes.size()), 0);
  }

  // A path that cannot be written says why and leaves nothing.
  EXPECT_NE(WritePng(FDir.File("no/such/dir/o.png"), picture), "");
  TRaster empty;
  EXPECT_EQ(EncodePng(empty, encoded), "empty picture");
  EXPECT_TRUE(encoded.empty());
}

}  // namespace
}  // namespace q7
