#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Overview.h"

// The overview as a picture, the same for the window and for q7dec: per
// channel a waveform lane (the input's envelope in grey, the decoded
// output's in green over it, the input's extremes as light dots) and a gain
// lane (bands A-D as thin lines in red, amber, blue and violet between
// +14 and -36 dB, faint lines at +10, 0 and -32 dB) with a strip beneath it:
// red where a band sat at +10 dB, blue where one sat at -32 dB. The
// reference tone's span is tinted yellow over the whole height with a
// yellow bar along the top; columns not yet reached stay darker.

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
inline constexpr TRgb Background{30, 30, 36};
inline constexpr TRgb Unreached{18, 18, 22};
inline constexpr TRgb kGainBackground{38, 38, 46};
inline constexpr TRgb kToneTint{62, 58, 30};
inline constexpr TRgb ToneBar{224, 192, 64};
inline constexpr TRgb Input{122, 134, 153};
inline constexpr TRgb kInputEdge{200, 208, 220};
inline constexpr TRgb Output{79, 196, 111};
inline constexpr TRgb Grid{70, 70, 80};
inline constexpr TRgb AtHigh{255, 48, 48};
inline constexpr TRgb AtLow{64, 112, 255};
inline constexpr TRgb Bands[4] = {{224, 108, 90}, {224, 176, 80}, {96, 176, 224}, {192, 128, 224}};
}  // namespace overview_colours

inline constexpr std::size_t DefaultOverviewHeight = 360;
inline constexpr std::size_t MinOverviewWidth = 16, MinOverviewHeight = 48;

// The picture at the given size (each at least its minimum).
TRaster DrawOverview(const TOverview& overview, std::size_t width, std::size_t height);

// Where the picture's regions lie, for a caller that marks on top of it.
struct TOverviewLanes {
  std::size_t ToneBar = 0;  // rows [0, ToneBar)
  struct TLane {
    std::size_t WaveTop = 0, WaveBottom = 0;    // [top, bottom)
    std::size_t GainTop = 0, GainBottom = 0;    // [top, bottom)
    std::size_t LimitTop = 0, LimitBottom = 0;  // [top, bottom)
  };
  std::vector<TLane> Lanes;  // one per channel
};
TOverviewLanes OverviewLanes(std::uint32_t channels, std::size_t height);

// Writes the picture as an 8-bit RGB PNG: first to a new file beside path,
// then renamed over it, so that a failure leaves path as it was. Empty on
// success, else what went wrong.
std::string WritePng(const std::string& path, const TRaster& raster);

// Empty where this build writes PNG files, else why it writes none, for a
// front end to refuse the picture before any decode starts.
std::string PngRefusal();

}  // namespace q7
