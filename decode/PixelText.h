#pragma once

#include <cstddef>
#include <string_view>

#include "OverviewPicture.h"

// Labels in the overview's picture, drawn without a font library so that
// every build draws the same picture: a 5x7 pixel face for printable ASCII
// (anything else shows as '?', one per UTF-8 character), each pixel a
// scale x scale square.

namespace q7 {

// One character's advance and the height of a line, at scale 1.
inline constexpr std::size_t kGlyphAdvance = 6, kGlyphHeight = 7, kTextLineHeight = 9;

std::size_t TextWidth(std::string_view text, std::size_t scale);

// text with its top left corner at (x, y), clipped to the raster.
void DrawText(TRaster& raster, std::size_t x, std::size_t y, std::string_view text, TRgb colour,
              std::size_t scale);

}  // namespace q7
