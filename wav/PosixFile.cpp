/*
 * Loops over read, pread and write until the whole count is moved. A call interrupted by a signal
 * (EINTR) is retried. The loop stops at a zero return or any other error. The result is the number
 * of bytes actually moved, so a caller compares it with count to detect a short transfer.
 */
#include "PosixFile.h"

#include <unistd.h>

#include <cerrno>

namespace q7 {

std::size_t ReadFully(const int fd, std::uint8_t* const dst, const std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t r = ::read(fd, dst + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::size_t PreadFully(const int fd, std::uint8_t* const dst, const std::size_t count,
                       const std::uint64_t pos) {
  std::size_t done = 0;
  while (done < count) {
    // Each retry reads at pos + done, so a partial pread continues where it stopped without
    // touching the descriptor's offset.
    const ssize_t r = ::pread(fd, dst + done, count - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::size_t WriteFully(const int fd, const std::uint8_t* const src, const std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t w = ::write(fd, src + done, count - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

}  // namespace q7
