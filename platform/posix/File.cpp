/*
 * POSIX forms of the file calls: thin wrappers over open, fstat, lseek, fsync and ftruncate, and
 * loops that repeat read, pread or write until the whole count moves. Every open sets O_CLOEXEC,
 * and SeekFile and TruncateFile refuse positions beyond kMaxFileOffset before casting to off_t.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace q7 {

int OpenForReading(const std::string& path) {
  // O_NONBLOCK lets a FIFO with no writer open at once instead of waiting.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int OpenForStreaming(const std::string& path) {
  // Blocking: a FIFO waits here until a writer opens it.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int OpenForWriting(const std::string& path) {
  // Non-blocking open: a FIFO without a reader fails instead of stalling.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  // Back to blocking once open, so writes to a FIFO wait for its reader rather than fail with
  // EAGAIN; if F_GETFL fails the descriptor stays non-blocking.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int OpenForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

bool CloseDescriptor(const int fd) { return ::close(fd) == 0; }

bool IsRegularFile(const int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> SizeOfFile(const int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<TFileId> FileIdOfDescriptor(const int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<TFileId> FileIdOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool SeekFile(const int fd, const std::uint64_t pos) {
  // The bound keeps the cast to off_t from making a large position negative.
  return pos <= kMaxFileOffset && ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

bool SeekFileEnd(const int fd) { return ::lseek(fd, 0, SEEK_END) >= 0; }

bool SyncFile(const int fd) { return ::fsync(fd) == 0; }

bool TruncateFile(const int fd, const std::uint64_t size) {
  return size <= kMaxFileOffset && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

std::size_t ReadFully(const int fd, std::uint8_t* const dst, const std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t r = ::read(fd, dst + done, count - done);
    // A signal before any byte moved: try again. Then 0 is end of file and below 0 an error; both
    // return the count so far.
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
    // The offset grows with done, so a partial read resumes where it stopped.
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
    // Zero or an error ends the loop with the short count.
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

}  // namespace q7
