#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/TempFile.h"

namespace q7 {

namespace {

// The process's file-creation mask; q7dec reads it before any thread starts.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The replaced file's owner first: a change of owner clears set-id bits.
int TakeOver(const int fd, const TOutputTarget& target) {
  if (!target.Exists) return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0 ? 0 : errno;
  if (::geteuid() == 0 && ::fchown(fd, target.Owner, target.Group) != 0) return errno;
  return ::fchmod(fd, target.Mode) == 0 ? 0 : errno;
}

}  // namespace

int CreateUniqueFile(std::string& path, const TOutputTarget& target) {
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return errno;
  const int error = TakeOver(fd, target);
  ::close(fd);
  if (error != 0) ::unlink(path.c_str());
  return error;
}

int MoveIntoPlace(const std::string& from, const std::string& to, const bool replace) {
  if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that knows no such rename: a new link never replaces either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // Nor links: a look before the rename, which a run in between can outpace.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace q7
