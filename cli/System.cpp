/*
 * POSIX forms of the program's system calls: copying arguments, checking terminals and paths,
 * making folders, and reading the host name, process id and UTC time; each call's failure comes
 * back as errno, nullopt, false or an empty string.
 */
#include "System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace q7 {

TArguments::TArguments(const int argc, char** const argv) : FWords(argv, argv + argc) {
  // The pointers point into FWords' strings, so FWords must not change afterwards; the trailing
  // null mirrors argv's end.
  for (std::string& word : FWords) FPointers.push_back(word.data());
  FPointers.push_back(nullptr);
}

void UseBinaryStandardStreams() {}

bool IsTerminal(const int fd) { return ::isatty(fd) == 1; }

const char* NullDevicePath() { return "/dev/null"; }

int OpenNullDevice() { return ::open(NullDevicePath(), O_WRONLY | O_CLOEXEC); }

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat, so a symlink whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> FileSizeAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeFolder(const std::string& path) {
  // Returns 0 also when a file, not a folder, already has the name.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

int CanCreateIn(const std::string& folder) {
  // A new entry needs both write and search permission on the folder.
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string HostName() {
  char name[256] = {};
  // One byte short, so a name cut off at the limit still ends in zero.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

long ProcessId() { return static_cast<long>(::getpid()); }

std::tm UtcTime(const std::time_t time) {
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  return utc;
}

}  // namespace q7
