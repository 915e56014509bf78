#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OverviewPicture.h"

// The picture as the bytes of an 8-bit RGB PNG file, deflated by zlib: the
// signature, IHDR, one IDAT holding every row unfiltered, IEND. For a build
// without libpng; the pixels read back are those of the raster.

namespace q7 {

// Empty on success, with the file's bytes in out; else what went wrong.
std::string EncodePng(const TRaster& raster, std::vector<std::uint8_t>& out);

}  // namespace q7
