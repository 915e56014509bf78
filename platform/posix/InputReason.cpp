#include "platform/InputReason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/OutputTarget.h"
#include "platform/System.h"

namespace q7 {

std::string OpenFailureReason(const std::string& path) {
  // Opened as the reader opens it, so that a FIFO cannot stall us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!known) return std::strerror(error);
  if (!S_ISREG(st.st_mode)) return KindOf(st.st_mode);
  return "it changed while it was opened";
}

std::array<bool, 3> OccupyClosedStandardStreams() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed[static_cast<std::size_t>(fd)] = true;
    // The lowest free descriptor is this one: those below are open by now.
    const int null = ::open(NullDevicePath(), fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
  return closed;
}

}  // namespace q7
