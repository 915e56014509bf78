#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Overview.h"

// The overview as a picture, the same for the window and for q7dec. Per
// channel a waveform lane on a linear scale with dBFS marks (the input's
// envelope filled in grey, the decoded output's traced over it as a green
// outline, so that both stay visible; red strips along its edges where the
// output clipped) and beneath it one lane per band A-D (its gain as a line
// in red, amber, blue or violet from +14 dB at the top to -36 dB at the
// bottom, its limits of +10 and -32 dB as dotted lines, a red bar where it
// sat at +10 dB and a blue one where it sat at -32 dB). The reference
// tone's span is tinted yellow with a yellow bar along the top; columns not
// yet reached stay darker. A time axis, a legend and, given one, a caption
// line follow below, as room allows; labels sit in a margin on the left.

namespace q7 {

struct TRgb {
  std::uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

// Rows of Width pixels, top row first.
struct TRaster {
  std::size_t Width = 0, Height = 0;
  std::vector<TRgb> Pixels;

  TRgb At(const std::size_t x, const std::size_t y) const { return Pixels[y * Width + x]; }
};

namespace overview_colours {
inline constexpr TRgb kBackground{30, 30, 36};
inline constexpr TRgb kUnreached{18, 18, 22};
inline constexpr TRgb kGainBackground{38, 38, 46};
inline constexpr TRgb kToneTint{62, 58, 30};
inline constexpr TRgb kToneBar{224, 192, 64};
inline constexpr TRgb kInput{122, 134, 153};
inline constexpr TRgb kOutput{79, 226, 111};
inline constexpr TRgb kGrid{70, 70, 80};
inline constexpr TRgb kText{200, 204, 214};
inline constexpr TRgb kClipped{255, 40, 40};
inline constexpr TRgb kAtHigh{255, 48, 48};
inline constexpr TRgb kAtLow{64, 112, 255};
inline constexpr TRgb kHighLimit{150, 60, 60};
inline constexpr TRgb kLowLimit{60, 80, 160};
inline constexpr TRgb kBands[4] = {{224, 108, 90}, {224, 176, 80}, {96, 176, 224}, {192, 128, 224}};
}  // namespace overview_colours

inline constexpr std::size_t kDefaultOverviewHeight = 520;
inline constexpr std::size_t kMinOverviewWidth = 16, kMinOverviewHeight = 48;

// How the picture is drawn beyond its size.
struct TOverviewStyle {
  // Text, lines and margins grow by this factor (2 on a screen at 200 %).
  std::size_t Scale = 1;
  // A line at the foot of the picture (OverviewCaption); none when empty.
  std::string Caption;
};

// "tape.wav   level -12.0 dB   16-bit PCM, 44100 Hz, stereo   1:02:03.500":
// name as given, the level only when the overview is decoded.
std::string OverviewCaption(const TOverview& overview, const std::string& name,
                            std::optional<double> levelDb);

// The picture at the given size (each at least its minimum).
TRaster DrawOverview(const TOverview& overview, std::size_t width, std::size_t height,
                     const TOverviewStyle& style = {});

// Where the picture's regions lie, for a caller that maps a click to a time
// or marks on top of it. Rows are [top, bottom), columns [left, right).
struct TOverviewLayout {
  std::size_t PlotLeft = 0, PlotRight = 0;  // the file's time, left to right
  std::size_t ToneBar = 0;                  // rows [0, ToneBar)
  struct TLane {
    std::size_t WaveTop = 0, WaveBottom = 0;
    std::array<std::size_t, kOverviewBands> BandTop{}, BandBottom{};
  };
  std::vector<TLane> Lanes;  // one per channel shown
  // Zero height where there was no room.
  std::size_t AxisTop = 0, AxisBottom = 0;
  std::size_t LegendTop = 0, LegendBottom = 0;
  std::size_t CaptionTop = 0, CaptionBottom = 0;
  bool Labels = false;  // the margin and the axis carry text
};
TOverviewLayout OverviewLayout(std::uint32_t channels, std::size_t width, std::size_t height,
                               const TOverviewStyle& style = {});

// The time at pixel column x of a picture with that layout, within the file.
double OverviewSecondsAt(const TOverview& overview, const TOverviewLayout& layout, double x);

// Writes the picture as an 8-bit RGB PNG: first to a new file beside path,
// then renamed over it, so that a failure leaves path as it was. Empty on
// success, else what went wrong.
std::string WritePng(const std::string& path, const TRaster& raster);

}  // namespace q7
