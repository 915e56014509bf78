#include "OverviewPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace q7 {

namespace {

namespace colour = overview_colours;

constexpr std::size_t kToneBarRows = 3;
constexpr std::size_t kChannelGap = 2;
constexpr std::size_t kLimitRows = 4;
constexpr double kGainTopDb = 14.0, GainBottomDb = -36.0;
constexpr std::array<double, 3> kGainGridDb = {10.0, 0.0, -32.0};

class TCanvas {
 public:
  explicit TCanvas(TRaster& raster) : FRaster(raster) {}

  void Fill(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1, const TRgb c) {
    x1 = std::min(x1, FRaster.Width);
    y1 = std::min(y1, FRaster.Height);
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = x0; x < x1; ++x) FRaster.Pixels[y * FRaster.Width + x] = c;
  }
  // Rows a..b inclusive, in either order.
  void Column(const std::size_t x, std::size_t a, std::size_t b, const TRgb c) {
    if (a > b) std::swap(a, b);
    Fill(x, a, x + 1, b + 1, c);
  }

 private:
  TRaster& FRaster;
};

// The cells of one channel that fall on one pixel column, taken together.
struct TMerged {
  bool In = false, Out = false;
  float InMin = 0.0F, InMax = 0.0F, OutMin = 0.0F, OutMax = 0.0F;
  std::array<double, kOverviewBands> GainDb{};
  std::uint8_t AtLow = 0, AtHigh = 0;
};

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
  }
  for (double& g : m.GainDb) g = gains == 0 ? 0.0 : g / double(gains);
  return m;
}

// Row of a value in [top, bottom): hi at the top, lo at the bottom.
std::size_t RowOf(const double value, const double hi, const double lo, const std::size_t top,
                  const std::size_t bottom) {
  const double span = double(bottom - top - 1);
  const double t = std::isfinite(value) ? std::clamp((hi - value) / (hi - lo), 0.0, 1.0) : 1.0;
  return top + static_cast<std::size_t>(std::lround(t * span));
}

}  // namespace

TOverviewLanes OverviewLanes(const std::uint32_t channels, const std::size_t height) {
  TOverviewLanes lanes;
  lanes.ToneBar = kToneBarRows;
  const std::size_t n = std::max<std::uint32_t>(channels, 1);
  const std::size_t laneRows = (height - kToneBarRows - kChannelGap * (n - 1)) / n;
  std::size_t top = kToneBarRows;
  for (std::size_t ch = 0; ch < n; ++ch) {
    TOverviewLanes::TLane lane;
    lane.WaveTop = top;
    lane.WaveBottom = top + laneRows * 55 / 100;
    lane.GainTop = lane.WaveBottom + 1;
    lane.LimitBottom = top + laneRows;
    lane.LimitTop = lane.LimitBottom - kLimitRows;
    lane.GainBottom = lane.LimitTop;
    lanes.Lanes.push_back(lane);
    top += laneRows + kChannelGap;
  }
  return lanes;
}

TRaster DrawOverview(const TOverview& o, std::size_t width, std::size_t height) {
  width = std::max(width, MinOverviewWidth);
  height = std::max(height, MinOverviewHeight);
  TRaster raster{width, height, std::vector<TRgb>(width * height, colour::Background)};
  TCanvas canvas(raster);
  const TOverviewLanes lanes = OverviewLanes(o.Channels, height);
  const std::size_t columns = o.Columns;

  // Pixel x shows columns [first(x), first(x + 1)), at least one.
  const auto first = [&](const std::size_t x) { return x * columns / width; };
  const auto tone = [&](const std::size_t x) {
    if (!o.Tone || o.Seconds() <= 0) return false;
    const double t0 = o.Seconds() * double(x) / double(width);
    const double t1 = o.Seconds() * double(x + 1) / double(width);
    return t1 > o.Tone->StartSeconds && t0 < o.Tone->EndSeconds;
  };

  for (std::size_t x = 0; x < width; ++x) {
    const std::size_t c0 = std::min(first(x), columns);
    const std::size_t c1 = std::min(std::max(first(x + 1), c0 + 1), columns);
    if (c0 >= o.FilledColumns) {
      canvas.Fill(x, 0, x + 1, height, colour::Unreached);
      continue;
    }
    const bool inTone = tone(x);
    if (inTone) {
      canvas.Fill(x, 0, x + 1, height, colour::kToneTint);
      canvas.Fill(x, 0, x + 1, lanes.ToneBar, colour::ToneBar);
    }
    for (std::uint32_t ch = 0; ch < lanes.Lanes.size() && ch < o.Channels; ++ch) {
      const TOverviewLanes::TLane& lane = lanes.Lanes[ch];
      if (!inTone) canvas.Fill(x, lane.GainTop, x + 1, lane.GainBottom, colour::kGainBackground);
      for (const double db : kGainGridDb)
        canvas.Column(x, RowOf(db, kGainTopDb, GainBottomDb, lane.GainTop, lane.GainBottom),
                      RowOf(db, kGainTopDb, GainBottomDb, lane.GainTop, lane.GainBottom),
                      colour::Grid);
      const std::size_t centre = (lane.WaveTop + lane.WaveBottom - 1) / 2;
      canvas.Column(x, centre, centre, colour::Grid);

      const TMerged m = Merge(o, c0, c1, ch);
      const auto row = [&](const double v) {
        return RowOf(v, 1.0, -1.0, lane.WaveTop, lane.WaveBottom);
      };
      if (m.In) canvas.Column(x, row(m.InMin), row(m.InMax), colour::Input);
      if (m.Out) canvas.Column(x, row(m.OutMin), row(m.OutMax), colour::Output);
      if (m.In) {
        canvas.Column(x, row(m.InMin), row(m.InMin), colour::kInputEdge);
        canvas.Column(x, row(m.InMax), row(m.InMax), colour::kInputEdge);
      }
      if (m.Out) {
        // Each band as a line joined to the pixel before it.
        const TMerged before = x > 0 && first(x - 1) < c0 ? Merge(o, first(x - 1), c0, ch) : m;
        for (std::size_t b = 0; b < kOverviewBands; ++b) {
          const double prev = before.Out ? before.GainDb[b] : m.GainDb[b];
          canvas.Column(x, RowOf(prev, kGainTopDb, GainBottomDb, lane.GainTop, lane.GainBottom),
                        RowOf(m.GainDb[b], kGainTopDb, GainBottomDb, lane.GainTop, lane.GainBottom),
                        colour::Bands[b]);
        }
      }
      const std::size_t half = lane.LimitTop + kLimitRows / 2;
      if (m.AtHigh != 0) canvas.Fill(x, lane.LimitTop, x + 1, half, colour::AtHigh);
      if (m.AtLow != 0) canvas.Fill(x, half, x + 1, lane.LimitBottom, colour::AtLow);
    }
  }
  return raster;
}

}  // namespace q7
