#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "platform/InputReason.h"
#include "platform/System.h"

namespace q7 {

std::string OpenFailureReason(const std::string& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return IsFolder(path) ? "Is a directory" : std::strerror(errno);
  const bool regular = IsRegularFile(fd);
  CloseDescriptor(fd);
  if (!regular) return "is a device, not a regular file";
  return "it changed while it was opened";
}

// A program started without standard handles (from a window, a service)
// has descriptors 0 to 2 closed as well.
std::array<bool, 3> OccupyClosedStandardStreams() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    if (::_get_osfhandle(fd) >= 0) continue;
    closed[static_cast<std::size_t>(fd)] = true;
    const int null = ::_open(NullDevicePath(), (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null >= 0 && null != fd) {
      ::_dup2(null, fd);
      ::_close(null);
    }
  }
  return closed;
}

}  // namespace q7
