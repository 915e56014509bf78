#include "TempOutput.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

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

int TTempOutput::Create(const TOutputTarget& target) {
  Discard();
  const std::string& finalPath = target.Path;
  const std::size_t slash = finalPath.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string{} : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  // A shortened base keeps the temporary name within the file-name limit.
  const std::string pattern = dir + "." + base.substr(0, 100) + ".q7dec-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  FPath = name.data();
  FFinalPath = finalPath;
  const int error = TakeOver(fd, target);
  ::close(fd);
  if (error != 0) Discard();
  return error;
}

int TTempOutput::Commit() {
  if (FPath.empty()) return EINVAL;
  if (std::rename(FPath.c_str(), FFinalPath.c_str()) != 0) return errno;
  FPath.clear();
  return 0;
}

void TTempOutput::Discard() {
  if (FPath.empty()) return;
  ::unlink(FPath.c_str());
  FPath.clear();
}

}  // namespace q7
