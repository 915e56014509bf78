#include "PngBytes.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace q7 {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kBitDepth = 8, kColourRgb = 2;
// PNG's own bound on a width, a height and a chunk's length.
constexpr std::uint64_t kMaxPngNumber = 0x7fffffff;

void PutBig32(std::vector<std::uint8_t>& out, const std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Length, type, data and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
              const std::size_t size) {
  PutBig32(out, static_cast<std::uint32_t>(size));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + size));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const TRaster& raster, std::vector<std::uint8_t>& out) {
  out.clear();
  if (raster.Width == 0 || raster.Height == 0) return "empty picture";
  static_assert(sizeof(TRgb) == 3);
  const std::uint64_t row = 1 + std::uint64_t{raster.Width} * 3;  // filter byte, then RGB
  const std::uint64_t raw = row * raster.Height;
  // zlib counts in uLong, 32 bits on Windows; the chunk length in 31 bits.
  if (raster.Width > kMaxPngNumber || raster.Height > kMaxPngNumber || raw > kMaxPngNumber ||
      compressBound(static_cast<uLong>(raw)) > kMaxPngNumber)
    return "picture too large";

  std::vector<std::uint8_t> rows(raw);
  for (std::size_t y = 0; y < raster.Height; ++y) {
    std::uint8_t* const dst = rows.data() + y * row;
    dst[0] = 0;  // no filter: the overview's flat areas deflate well as they are
    std::memcpy(dst + 1, &raster.Pixels[y * raster.Width], raster.Width * 3);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw));
  std::vector<std::uint8_t> packed(packedSize);
  if (const int z = ::compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(raw));
      z != Z_OK)
    return z == Z_MEM_ERROR ? "out of memory" : "compression failed";

  std::vector<std::uint8_t> header;
  PutBig32(header, static_cast<std::uint32_t>(raster.Width));
  PutBig32(header, static_cast<std::uint32_t>(raster.Height));
  header.insert(header.end(), {kBitDepth, kColourRgb, 0, 0, 0});  // deflate, adaptive, no interlace

  out.reserve(sizeof kSignature + 3 * 12 + header.size() + packedSize);
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  PutChunk(out, "IHDR", header.data(), header.size());
  PutChunk(out, "IDAT", packed.data(), packedSize);
  PutChunk(out, "IEND", nullptr, 0);
  return {};
}

}  // namespace q7
