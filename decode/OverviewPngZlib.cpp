#include <cerrno>
#include <cstring>
#include <vector>

#include "OverviewPicture.h"
#include "PngBytes.h"
#include "platform/File.h"
#include "platform/PathName.h"
#include "platform/TempFile.h"

// The picture as a PNG file where there is no libpng (the Windows build):
// encoded in memory, written to a temporary file beside the target and
// moved over it in one step, as the decoder's own outputs are.

namespace q7 {

namespace {

// Written, flushed to the disk and closed: 0 or the errno of the failure.
int WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = OpenForWriting(path);
  if (fd < 0) return errno;
  int error = 0;
  if (WriteFully(fd, bytes.data(), bytes.size()) != bytes.size() || !SyncFile(fd))
    error = errno != 0 ? errno : EIO;
  if (!CloseDescriptor(fd) && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

}  // namespace

std::string WritePng(const std::string& path, const TRaster& raster) {
  std::vector<std::uint8_t> bytes;
  if (std::string error = EncodePng(raster, bytes); !error.empty()) return error;
  const std::size_t nameStart = NameStart(path);
  // A stale one of these is found and named as the decoder's own are.
  std::string temp = path.substr(0, nameStart) + "." + path.substr(nameStart, 100) +
                     std::string(kTempMarker) + "XXXXXX";
  TOutputTarget target;
  target.Path = path;
  if (const int error = CreateUniqueFile(temp, target); error != 0) return std::strerror(error);
  errno = 0;
  int error = WriteWhole(temp, bytes);
  if (error == 0) error = MoveIntoPlace(temp, path, true);
  if (error == 0) return {};
  RemoveFile(temp);
  return std::strerror(error);
}

}  // namespace q7
