#include "TempOutput.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "RemoveOnFatal.h"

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
  const std::string pattern = dir + "." + base.substr(0, 100) + std::string(TempMarker) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  FPath = name.data();
  FSlot = RegisterForRemoval(FPath.c_str());
  FFinalPath = finalPath;
  const int error = TakeOver(fd, target);
  ::close(fd);
  if (error != 0) Discard();
  return error;
}

int TTempOutput::Commit() {
  if (FPath.empty()) return EINVAL;
  if (std::rename(FPath.c_str(), FFinalPath.c_str()) != 0) return errno;
  Forget();
  return 0;
}

void TTempOutput::Discard() {
  if (FPath.empty()) return;
  ::unlink(FPath.c_str());
  Forget();
}

void TTempOutput::Forget() {
  UnregisterForRemoval(FSlot);
  FSlot = -1;
  FPath.clear();
}

bool IsTempOutputName(const std::string_view name) {
  constexpr std::size_t unique = 6;  // mkstemp's letters and digits
  const std::size_t marker = name.size() - std::min(name.size(), unique + TempMarker.size());
  return name.size() > 1 + TempMarker.size() + unique && name.front() == '.' &&
         name.substr(marker, TempMarker.size()) == TempMarker &&
         std::all_of(name.end() - unique, name.end(), [](const char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

}  // namespace q7
