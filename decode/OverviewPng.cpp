/*
 * Writes the raster as an 8-bit RGB PNG through libpng. WritePng creates a new sibling file,
 * EncodeTo streams the rows into it, and the file is then flushed, synced, closed and renamed over
 * the target. Any failed step removes the sibling and returns the first error text recorded.
 * libpng errors come back to EncodeTo through OnPngError's long jump, with the message kept in a
 * TPngError.
 */
#include "OverviewPicture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// The picture as a PNG file, through libpng.

namespace q7 {

namespace {

// A name beside path that nobody else uses at the same moment.
std::string SiblingName(const std::string& path) {
  // Static and atomic so that calls within one process get distinct names, while the pid keeps
  // processes apart, e.g. "out.png.tmp4211-0" and then "out.png.tmp4211-1".
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

struct TPngError {
  std::string Text;
};

// Stores libpng's message in the TPngError given as the error pointer, then jumps back to
// EncodeTo's setjmp instead of returning to libpng.
void OnPngError(png_structp png, const png_const_charp message) {
  auto* error = static_cast<TPngError*>(png_get_error_ptr(png));
  error->Text = message;
  png_longjmp(png, 1);
}

// Warnings are dropped; only an error ends the write.
void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: nothing here needs a destructor
// between setjmp and the jump.
bool EncodeTo(std::FILE* file, const TRaster& raster, TPngError& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error.Text = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error.Text = "out of memory";
    return false;
  }
  // Non-zero when OnPngError jumps back: the structs are freed here and error.Text already holds
  // libpng's message.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.Width),
               static_cast<png_uint_32>(raster.Height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows go to libpng straight from Pixels, so TRgb must be exactly three packed bytes in R, G, B
  // order.
  static_assert(sizeof(TRgb) == 3);
  for (std::size_t y = 0; y < raster.Height; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(&raster.Pixels[y * raster.Width]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string WritePng(const std::string& path, const TRaster& raster) {
  // No file is created for an empty raster.
  if (raster.Width == 0 || raster.Height == 0) return "empty picture";
  const std::string temp = SiblingName(path);
  // O_EXCL makes the open fail rather than reuse a name that already exists; the umask narrows
  // 0666.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::strerror(e);
  }
  TPngError error;
  bool ok = EncodeTo(file, raster, error);
  // Flush and sync come before the rename so that the renamed file holds every byte; a later error
  // never replaces a message libpng already recorded.
  if (std::fflush(file) != 0 || ::fsync(fd) != 0) {
    if (ok) error.Text = std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    error.Text = std::strerror(errno);
    ok = false;
  }
  // path is replaced in one step, and only after everything was written.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error.Text = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  // Falls back to a fixed text when a step failed without recording one.
  return ok ? std::string{} : error.Text.empty() ? std::string("write failed") : error.Text;
}

}  // namespace q7
