/*
 * Paints a TOverview into an RGB raster: per shown channel, a waveform lane with the input
 * envelope and the decoded outline, then four band-gain lanes with their limit lines and at-limit
 * bars, and, where there is room, a label margin, time axis, legend and caption. OverviewLayout
 * decides every region from the size and scale; DrawOverview then walks the plot one pixel column
 * at a time, merging the overview columns that pixel covers, and paints text in a second pass.
 * Pixel x, OverviewSecondsAt and the tick finder all share one linear scale from PlotLeft to
 * PlotRight over the file's seconds.
 */
#include "OverviewPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PixelText.h"

namespace q7 {

namespace {

namespace colour = overview_colours;

// The gain scale runs a little past the +10 and -32 dB limits so the limit lines sit inside each
// band lane.
constexpr double kGainTopDb = 14.0, kGainBottomDb = -36.0;
constexpr double kHighLimitDb = 10.0, kLowLimitDb = -32.0;
// dBFS marks of the waveform lanes: full scale, half, a tenth.
constexpr std::array<std::pair<double, const char*>, 3> kWaveMarks = {
    {{1.0, "0dB"}, {0.5, "-6"}, {0.1, "-20"}}};

class TCanvas {
 public:
  explicit TCanvas(TRaster& raster) : FRaster(raster) {}

  void Fill(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1, const TRgb c) {
    // Only the far edges are clipped to the raster; a start past them just gives an empty loop.
    x1 = std::min(x1, FRaster.Width);
    y1 = std::min(y1, FRaster.Height);
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = x0; x < x1; ++x) FRaster.Pixels[y * FRaster.Width + x] = c;
  }
  // Rows a..b inclusive, in either order, widened by thick - 1 rows within [top, bottom).
  void Column(const std::size_t x, std::size_t a, std::size_t b, const TRgb c,
              const std::size_t thick = 1, const std::size_t top = 0,
              const std::size_t bottom = SIZE_MAX) {
    if (a > b) std::swap(a, b);
    // The extra rows split around the value: thick 3 gives one up and one down, thick 2 gives none
    // up and one down; the result is clamped to [top, bottom) without wrapping below zero.
    const std::size_t up = (thick - 1) / 2, down = thick / 2;
    a = std::max(a >= up ? a - up : 0, top);
    b = std::min(b + down, bottom == 0 ? 0 : bottom - 1);
    if (a <= b) Fill(x, a, x + 1, b + 1, c);
  }

 private:
  TRaster& FRaster;
};

// The cells of one channel that fall on one pixel column, taken together.
struct TMerged {
  // In and Out tell whether any cell had input or output; the min/max fields are seeded from the
  // first such cell, not from zero.
  bool In = false, Out = false, Clipped = false;
  float InMin = 0.0F, InMax = 0.0F, OutMin = 0.0F, OutMax = 0.0F;
  std::array<double, kOverviewBands> GainDb{};
  std::uint8_t AtLow = 0, AtHigh = 0;
};

// Covers cells [c0, c1): flags are ORed, while gains are averaged only over cells that hold
// decoded output.
TMerged Merge(const TOverview& o, const std::size_t c0, const std::size_t c1,
              const std::uint32_t ch) {
  TMerged m;
  std::size_t gains = 0;
  for (std::size_t c = c0; c < c1; ++c) {
    const TOverviewCell& cell = o.Cell(c, ch);
    if (cell.HasInput) {
      m.InMin = m.In ? std::min(m.InMin, cell.InMin) : cell.InMin;
      m.InMax = m.In ? std::max(m.InMax, cell.InMax) : cell.InMax;
      m.In = true;
    }
    if (cell.HasOutput) {
      m.OutMin = m.Out ? std::min(m.OutMin, cell.OutMin) : cell.OutMin;
      m.OutMax = m.Out ? std::max(m.OutMax, cell.OutMax) : cell.OutMax;
      m.Out = true;
      for (std::size_t b = 0; b < kOverviewBands; ++b) m.GainDb[b] += cell.GainDb[b];
      ++gains;
    }
    m.AtLow |= cell.AtLow;
    m.AtHigh |= cell.AtHigh;
    m.Clipped = m.Clipped || cell.Clipped;
  }
  // No decoded cells gives 0 dB for every band.
  for (double& g : m.GainDb) g = gains == 0 ? 0.0 : g / double(gains);
  return m;
}

// Row of a value in [top, bottom): hi at the top, lo at the bottom.
std::size_t RowOf(const double value, const double hi, const double lo, const std::size_t top,
                  const std::size_t bottom) {
  // A lane of one row or none maps everything to its top. Example: rows 10..50 (span 40), hi 1, lo
  // -1, value 0.5 gives t 0.25 and row 20; a non-finite value goes to the bottom.
  if (bottom <= top + 1) return top;
  const double span = double(bottom - top - 1);
  const double t = std::isfinite(value) ? std::clamp((hi - value) / (hi - lo), 0.0, 1.0) : 1.0;
  return top + static_cast<std::size_t>(std::lround(t * span));
}

std::size_t GainRow(const double db, const std::size_t top, const std::size_t bottom) {
  // On this scale 0 dB lies at 14 / 50 = 0.28 of the lane's height from its top.
  return RowOf(db, kGainTopDb, kGainBottomDb, top, bottom);
}

// "1:05", "1:02:03", "0:01.5": time at the precision the step needs.
std::string TimeLabel(const double seconds, const double step, const bool hours) {
  // Rounding to tenths first keeps carries right: 59.96 s becomes 600 tenths and "1:00", not
  // "0:59". With a step under a second, 65.04 s reads "1:05.0"; with hours, 3723 s reads
  // "1:02:03".
  const bool tenths = step < 1.0;
  const auto tenthsTotal = static_cast<long long>(std::llround(seconds * 10.0));
  const long long whole = tenthsTotal / 10;
  char text[32];
  if (hours)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  if (tenths) {
    const std::size_t end = std::strlen(text);
    std::snprintf(text + end, sizeof text - end, ".%lld", tenthsTotal % 10);
  }
  return text;
}

// The step between labelled ticks: the smallest of the usual ones that
// leaves room for a label of labelWidth pixels.
double TickStep(const double seconds, const std::size_t plotWidth, const std::size_t labelWidth) {
  // A step fits when one label width per step fits the plot. Example: 600 s, a 1000-pixel plot and
  // 60-pixel labels need a step of at least 36 s, so 60 is chosen; the longest step is returned
  // even when it does not fit.
  static constexpr std::array<double, 20> kSteps = {0.1,  0.2,  0.5,  1,    2,     5,    10,
                                                   15,   30,   60,   120,  300,   600,  900,
                                                   1800, 3600, 7200, 10800, 21600, 43200};
  for (const double step : kSteps)
    if (seconds / step * double(labelWidth) <= double(plotWidth)) return step;
  return kSteps.back();
}

std::string Decibels(const double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", db);
  return text;
}

}  // namespace

std::string OverviewCaption(const TOverview& o, const std::string& name,
                            const std::optional<double> levelDb) {
  std::string caption = name;
  // The level is shown only for a decoded overview given a level; the channel count falls back to
  // the shown channels when the file's own is unset.
  if (levelDb && o.Decoded) caption += "   level " + Decibels(*levelDb);
  if (o.BitsPerSample > 0)
    caption += "   " + std::to_string(o.BitsPerSample) + (o.FloatSamples ? "-bit float" : "-bit PCM");
  if (o.SampleRate > 0) caption += ", " + std::to_string(std::lround(o.SampleRate)) + " Hz";
  const std::uint32_t channels = o.FileChannels > 0 ? o.FileChannels : o.Channels;
  caption += channels == 1   ? ", mono"
             : channels == 2 ? ", stereo"
                             : ", " + std::to_string(channels) + " channels (1 and 2 shown)";
  // The length always shows tenths, with hours from one hour up.
  caption += "   " + TimeLabel(o.Seconds(), 0.1, o.Seconds() >= 3600);
  return caption;
}

TOverviewLayout OverviewLayout(const std::uint32_t channels, const std::size_t width,
                               const std::size_t height, const TOverviewStyle& style) {
  const std::size_t s = std::max<std::size_t>(style.Scale, 1);
  const std::size_t line = kTextLineHeight * s + 2 * s;
  TOverviewLayout l;
  const std::size_t n = std::clamp<std::uint32_t>(channels, 1, 2);
  // Text where it leaves the lanes room enough; the legend and the caption
  // go first when it would not.
  const std::size_t margin = 6 * kGlyphAdvance * s;
  // Labels need a margin of six glyphs plus 100 scaled pixels of plot, and height for four text
  // lines plus 40 scaled rows per lane; without them the plot takes the full width.
  l.Labels = width >= margin + 100 * s && height >= 4 * line + n * 40 * s;
  l.PlotLeft = l.Labels ? margin : 0;
  l.PlotRight = width;
  l.ToneBar = 3 * s;
  std::size_t bottom = height;
  // Regions are cut from the bottom up: the caption lowest, the legend above it, the axis above
  // that.
  const auto take = [&bottom](std::size_t& top, std::size_t& end, const std::size_t rows) {
    end = bottom;
    top = bottom - rows;
    bottom = top;
  };
  const std::size_t room = n * 110 * s + l.ToneBar;
  // The caption needs the most spare height, so it is the first dropped when the lanes would get
  // under 110 scaled rows each.
  if (l.Labels && !style.Caption.empty() && height >= room + 3 * line)
    take(l.CaptionTop, l.CaptionBottom, line);
  if (l.Labels && height >= room + 2 * line) take(l.LegendTop, l.LegendBottom, line);
  if (l.Labels) take(l.AxisTop, l.AxisBottom, line + 2 * s);

  const std::size_t gap = 2 * s;
  const std::size_t rows = bottom - l.ToneBar;
  // Example at scale 1, two lanes, 300 rows: 297 below the tone bar, minus a 2-row gap, gives 147
  // per lane; the first lane's wave runs 3..70, and its bands of 20 rows start at 71, 91, 111 and
  // 131.
  const std::size_t laneRows = rows > gap * (n - 1) ? (rows - gap * (n - 1)) / n : 0;
  std::size_t top = l.ToneBar;
  for (std::size_t ch = 0; ch < n; ++ch) {
    TOverviewLayout::TLane lane;
    lane.WaveTop = top;
    lane.WaveBottom = top + laneRows * 46 / 100;
    // The four band lanes share the rest, each a row apart.
    const std::size_t bandRows = (top + laneRows - lane.WaveBottom) / kOverviewBands;
    for (std::size_t b = 0; b < kOverviewBands; ++b) {
      lane.BandTop[b] = lane.WaveBottom + b * bandRows + 1;
      // The max keeps a band from ending above its start when the bands get zero rows each.
      lane.BandBottom[b] = std::max(lane.BandTop[b], lane.WaveBottom + (b + 1) * bandRows);
    }
    l.Lanes.push_back(lane);
    top += laneRows + gap;
  }
  return l;
}

double OverviewSecondsAt(const TOverview& o, const TOverviewLayout& l, const double x) {
  // Positions outside the plot clamp to the file's start or end.
  if (l.PlotRight <= l.PlotLeft) return 0.0;
  const double share = (x - double(l.PlotLeft)) / double(l.PlotRight - l.PlotLeft);
  return std::clamp(share, 0.0, 1.0) * o.Seconds();
}

TRaster DrawOverview(const TOverview& o, std::size_t width, std::size_t height,
                     const TOverviewStyle& style) {
  width = std::max(width, kMinOverviewWidth);
  height = std::max(height, kMinOverviewHeight);
  const std::size_t s = std::max<std::size_t>(style.Scale, 1);
  // The raster is filled with the background first, so only what differs is painted.
  TRaster raster{width, height, std::vector<TRgb>(width * height, colour::kBackground)};
  TCanvas canvas(raster);
  const TOverviewLayout l = OverviewLayout(o.Channels, width, height, style);
  const std::size_t columns = o.Columns;
  const std::size_t left = l.PlotLeft, plot = l.PlotRight - l.PlotLeft;
  // Per-pixel tints reach down to the last band of the last lane, not into the axis or legend.
  const std::size_t lanesBottom = l.Lanes.empty() ? 0 : l.Lanes.back().BandBottom.back();

  // Pixel x shows columns [first(x), first(x + 1)), at least one.
  const auto first = [&](const std::size_t x) { return (x - left) * columns / plot; };
  const auto secondsAt = [&](const std::size_t x) {
    return o.Seconds() * double(x - left) / double(plot);
  };
  const auto tone = [&](const std::size_t x) {
    if (!o.Tone || o.Seconds() <= 0) return false;
    return secondsAt(x + 1) > o.Tone->StartSeconds && secondsAt(x) < o.Tone->EndSeconds;
  };
  const bool hours = o.Seconds() >= 3600;
  const std::size_t labelWidth = TextWidth(hours ? "00:00:00" : "000:00.0", s) + 12 * s;
  const double step = TickStep(o.Seconds(), plot, labelWidth);
  // Whether a tick falls on pixel x, and which.
  const auto tickAt = [&](const std::size_t x) -> std::optional<double> {
    if (o.Seconds() <= 0) return std::nullopt;
    const double t0 = secondsAt(x), t1 = secondsAt(x + 1);
    const double k = std::ceil(t0 / step - 1e-9);
    if (k * step < t1) return k * step;
    return std::nullopt;
  };

  for (std::size_t x = left; x < l.PlotRight; ++x) {
    const std::size_t c0 = std::min(first(x), columns);
    const std::size_t c1 = std::min(std::max(first(x + 1), c0 + 1), columns);
    // Columns not yet reached get only the unreached tint, which is how a pass in progress shows
    // how far it got.
    if (c0 >= o.FilledColumns) {
      canvas.Fill(x, 0, x + 1, lanesBottom, colour::kUnreached);
      continue;
    }
    const bool inTone = tone(x);
    // In the tone the band backgrounds are skipped below, so the tint shows through the gain lanes
    // too.
    if (inTone) {
      canvas.Fill(x, 0, x + 1, lanesBottom, colour::kToneTint);
      canvas.Fill(x, 0, x + 1, l.ToneBar, colour::kToneBar);
    }
    const bool tick = l.Labels && tickAt(x).has_value();
    for (std::uint32_t ch = 0; ch < l.Lanes.size() && ch < o.Channels; ++ch) {
      const TOverviewLayout::TLane& lane = l.Lanes[ch];
      const auto row = [&](const double v) {
        return RowOf(v, 1.0, -1.0, lane.WaveTop, lane.WaveBottom);
      };
      if (tick) canvas.Fill(x, lane.WaveTop, x + 1, lane.WaveBottom, colour::kGrid);
      canvas.Column(x, row(0.0), row(0.0), colour::kGrid);
      // The -6 and -20 marks are dashed, s pixels in every 4s; full scale is the lane's edge and
      // has no line.
      for (const auto& [amplitude, label] : kWaveMarks)
        if (amplitude < 1.0 && (x - left) % (4 * s) < s) {
          canvas.Column(x, row(amplitude), row(amplitude), colour::kGrid);
          canvas.Column(x, row(-amplitude), row(-amplitude), colour::kGrid);
        }
      for (std::size_t b = 0; b < kOverviewBands; ++b) {
        const std::size_t top = lane.BandTop[b], bottom = lane.BandBottom[b];
        if (!inTone) canvas.Fill(x, top, x + 1, bottom, colour::kGainBackground);
        if (tick) canvas.Fill(x, top, x + 1, bottom, colour::kGrid);
        canvas.Column(x, GainRow(0.0, top, bottom), GainRow(0.0, top, bottom), colour::kGrid);
        // The limit lines are dashed two in every four scaled pixels, twice as long as the
        // waveform marks.
        if ((x - left) % (4 * s) < 2 * s) {
          canvas.Column(x, GainRow(kHighLimitDb, top, bottom), GainRow(kHighLimitDb, top, bottom),
                        colour::kHighLimit);
          canvas.Column(x, GainRow(kLowLimitDb, top, bottom), GainRow(kLowLimitDb, top, bottom),
                        colour::kLowLimit);
        }
      }

      const TMerged m = Merge(o, c0, c1, ch);
      if (m.In) canvas.Column(x, row(m.InMin), row(m.InMax), colour::kInput);
      if (m.Out) {
        // The outline joined to the pixel before it, above and below.
        const TMerged before = x > left && first(x - 1) < c0 ? Merge(o, first(x - 1), c0, ch) : m;
        const bool joined = before.Out;
        canvas.Column(x, row(joined ? before.OutMax : m.OutMax), row(m.OutMax), colour::kOutput, s,
                      lane.WaveTop, lane.WaveBottom);
        canvas.Column(x, row(joined ? before.OutMin : m.OutMin), row(m.OutMin), colour::kOutput, s,
                      lane.WaveTop, lane.WaveBottom);
        for (std::size_t b = 0; b < kOverviewBands; ++b) {
          const std::size_t top = lane.BandTop[b], bottom = lane.BandBottom[b];
          const double prev = joined ? before.GainDb[b] : m.GainDb[b];
          canvas.Column(x, GainRow(prev, top, bottom), GainRow(m.GainDb[b], top, bottom),
                        colour::kBands[b], s, top, bottom);
        }
      }
      const std::size_t bar = std::max<std::size_t>(2 * s, 1);
      for (std::size_t b = 0; b < kOverviewBands; ++b) {
        const std::size_t top = lane.BandTop[b], bottom = lane.BandBottom[b];
        // Bars are 2s rows; a band too short for a bar at each end gets neither, so the high and
        // low bars never overlap.
        if (bottom < top + 2 * bar) continue;
        if ((m.AtHigh >> b & 1U) != 0) canvas.Fill(x, top, x + 1, top + bar, colour::kAtHigh);
        if ((m.AtLow >> b & 1U) != 0) canvas.Fill(x, bottom - bar, x + 1, bottom, colour::kAtLow);
      }
      if (m.Clipped) {
        // The clip marks are 3s rows at the top and bottom of the waveform, at most a quarter of
        // the lane each.
        const std::size_t strip = std::min(3 * s, (lane.WaveBottom - lane.WaveTop) / 4);
        canvas.Fill(x, lane.WaveTop, x + 1, lane.WaveTop + strip, colour::kClipped);
        canvas.Fill(x, lane.WaveBottom - strip, x + 1, lane.WaveBottom, colour::kClipped);
      }
    }
  }
  if (!l.Labels) return raster;

  // The margin: channel names and dBFS marks by the waveforms, the band
  // letters and their limits by the gains.
  const std::size_t glyphRows = kGlyphHeight * s;
  // Right-aligns text 3s left of the plot, centred on the given row, pushed to the left edge when
  // it is wider than the margin.
  const auto rightAligned = [&](const std::size_t row, const std::string& text, const TRgb c) {
    const std::size_t w = TextWidth(text, s);
    const std::size_t y = row >= glyphRows / 2 ? row - glyphRows / 2 : 0;
    DrawText(raster, left > w + 3 * s ? left - w - 3 * s : 0, y, text, c, s);
  };
  for (std::uint32_t ch = 0; ch < l.Lanes.size(); ++ch) {
    const TOverviewLayout::TLane& lane = l.Lanes[ch];
    const std::size_t waveRows = lane.WaveBottom - lane.WaveTop;
    const char* name = o.Channels == 1 ? "mono" : ch == 0 ? "L" : "R";
    // A file of more than two channels is labelled by number, as only its first two are drawn.
    if (o.FileChannels > 2) name = ch == 0 ? "ch 1" : "ch 2";
    DrawText(raster, s, lane.WaveBottom - glyphRows - s, name, colour::kText, s);
    std::size_t lastRow = 0;
    // The 0dB label is pushed down half a glyph to stay inside the lane; a label closer than one
    // text line below the last is skipped, and short lanes show only 0dB.
    for (const auto& [amplitude, label] : kWaveMarks) {
      const std::size_t r = RowOf(amplitude, 1.0, -1.0, lane.WaveTop, lane.WaveBottom);
      const std::size_t at = std::max(r, lane.WaveTop + glyphRows / 2);
      if (lastRow != 0 && at < lastRow + kTextLineHeight * s) continue;
      if (waveRows < 3 * kTextLineHeight * s && amplitude < 1.0) continue;
      rightAligned(at, label, colour::kText);
      lastRow = at;
    }
    for (std::size_t b = 0; b < kOverviewBands; ++b) {
      const std::size_t top = lane.BandTop[b], bottom = lane.BandBottom[b];
      const std::string letter(1, static_cast<char>('A' + b));
      // Tall bands get both limit labels, set half a glyph inside their lines, and the letter;
      // medium bands only the letter; short ones nothing.
      if (bottom - top >= 3 * kTextLineHeight * s) {
        rightAligned(GainRow(kHighLimitDb, top, bottom) + glyphRows / 2, "+10", colour::kAtHigh);
        rightAligned(GainRow(kLowLimitDb, top, bottom) - glyphRows / 2, "-32", colour::kAtLow);
        DrawText(raster, s, (top + bottom - glyphRows) / 2, letter, colour::kBands[b], s);
      } else if (bottom - top >= glyphRows + 2 * s) {
        DrawText(raster, s, (top + bottom - glyphRows) / 2, letter, colour::kBands[b], s);
      }
    }
  }

  // The time axis: a tick and a label at every step, each label within the plot.
  if (l.AxisBottom > l.AxisTop) {
    canvas.Fill(left, l.AxisTop, l.PlotRight, l.AxisTop + s, colour::kGrid);
    for (std::size_t x = left; x < l.PlotRight; ++x) {
      const std::optional<double> t = tickAt(x);
      if (!t) continue;
      canvas.Fill(x, l.AxisTop, x + 1, l.AxisTop + 3 * s, colour::kText);
      const std::string label = TimeLabel(*t, step, hours);
      const std::size_t w = TextWidth(label, s);
      // The label is centred on its tick but kept inside the plot's edges.
      const std::size_t at = std::clamp(x >= w / 2 ? x - w / 2 : 0, left, l.PlotRight - w);
      DrawText(raster, at, l.AxisTop + 4 * s, label, colour::kText, s);
    }
    rightAligned(l.AxisTop + 4 * s + glyphRows / 2, "time", colour::kText);
  }

  // The legend: a swatch before each name.
  if (l.LegendBottom > l.LegendTop) {
    std::size_t x = left;
    const std::size_t y = l.LegendTop + s;
    // Items that would run past the picture's edge are left out.
    bool fits = true;
    // Once one item does not fit, fits stays false and every later item is left out, even a
    // shorter one, so the legend never skips an item and resumes. Outline swatches are two bars,
    // top and bottom, for the series drawn as lines.
    const auto item = [&](const TRgb swatch, const bool outline, const std::string& text) {
      const std::size_t box = glyphRows;
      fits = fits && x + box + 2 * s + TextWidth(text, s) <= width;
      if (!fits) return;
      if (outline) {
        canvas.Fill(x, y, x + box, y + s, swatch);
        canvas.Fill(x, y + box - s, x + box, y + box, swatch);
      } else {
        canvas.Fill(x, y, x + box, y + box, swatch);
      }
      DrawText(raster, x + box + 2 * s, y, text, colour::kText, s);
      x += box + 2 * s + TextWidth(text, s) + 10 * s;
    };
    item(colour::kInput, false, "input");
    item(colour::kOutput, true, "decoded");
    item(colour::kClipped, false, "output clipped");
    item(colour::kToneBar, false, "reference tone");
    for (std::size_t b = 0; b < kOverviewBands; ++b) {
      std::string name = "band ";
      name.push_back(static_cast<char>('A' + b));
      item(colour::kBands[b], true, name);
    }
    item(colour::kAtHigh, false, "at +10 dB");
    item(colour::kAtLow, false, "at -32 dB (rest)");
    const std::string scale = "gains +14 to -36 dB";
    // The gain scale text follows only when every item fit.
    if (fits && x + TextWidth(scale, s) <= width) DrawText(raster, x, y, scale, colour::kText, s);
  }
  if (l.CaptionBottom > l.CaptionTop)
    DrawText(raster, left, l.CaptionTop + s, style.Caption, colour::kText, s);
  return raster;
}

}  // namespace q7
