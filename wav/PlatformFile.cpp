/*
 * POSIX wrappers for opening, closing, querying, seeking, syncing and truncating files by
 * descriptor. Each reports failure as a negative descriptor, false or an empty optional, and
 * leaves errno for the caller. Every open sets close-on-exec. Offsets above MaxFileOffset are
 * refused before they are cast to off_t, so an oversized unsigned position is never passed to
 * lseek or ftruncate.
 */
#include "PlatformFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7 {

int OpenForReading(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of waiting, and the
  // descriptor stays non-blocking.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int OpenForStreaming(const std::string& path) {
  // Without O_NONBLOCK, reads on a pipe or FIFO wait for data rather than failing with EAGAIN.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int OpenForWriting(const std::string& path) {
  // Non-blocking open: a FIFO without a reader fails instead of stalling.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  // Blocking mode is restored so that later writes wait instead of coming back short. If F_GETFL
  // fails, the descriptor is returned still non-blocking.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int OpenForAppending(const std::string& path) {
  // With O_APPEND, every write lands at the current end of the file, wherever the offset was.
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

bool CloseDescriptor(const int fd) { return ::close(fd) == 0; }

bool IsRegularFile(const int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> SizeOfFile(const int fd) {
  struct stat st {};
  // A negative st_size counts as failure, so the cast to unsigned cannot wrap.
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<TFileId> FileIdOfDescriptor(const int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  // Device and inode together identify a file whatever its path, so two names for one file give
  // equal ids.
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<TFileId> FileIdOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool SeekFile(const int fd, const std::uint64_t pos) {
  return pos <= MaxFileOffset && ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

bool SeekFileEnd(const int fd) { return ::lseek(fd, 0, SEEK_END) >= 0; }

bool SyncFile(const int fd) { return ::fsync(fd) == 0; }

bool TruncateFile(const int fd, const std::uint64_t size) {
  return size <= MaxFileOffset && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace q7
