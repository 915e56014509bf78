/*
 * POSIX versions of the platform calls: argument storage, stream and null-device setup, file and
 * folder queries, folder creation, working folder and absolute path, folder listing, host name,
 * process id and UTC time. Failures come back as an empty result, nullopt, false or an errno
 * value.
 */
#include "platform/System.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace q7 {

// FPointers points into the strings of FWords and ends with a null entry, as argv does; FWords
// must not change afterwards or the pointers would dangle.
TArguments::TArguments(const int argc, char** const argv) : FWords(argv, argv + argc) {
  for (std::string& word : FWords) FPointers.push_back(word.data());
  FPointers.push_back(nullptr);
}

// POSIX streams do no text translation, so nothing is set.
void UseBinaryStandardStreams() {}

bool IsTerminal(const int fd) { return ::isatty(fd) == 1; }

const char* NullDevicePath() { return "/dev/null"; }

int OpenNullDevice() { return ::open(NullDevicePath(), O_WRONLY | O_CLOEXEC); }

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat: a symbolic link whose target is gone still counts as existing.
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
  // An existing entry of any kind counts as success and gives 0.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

int CanCreateIn(const std::string& folder) {
  // Needs write and search permission on the folder; gives 0 or the errno from access.
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  // On ERANGE the buffer doubles from 4096; the size 1 MiB is not over the limit, so the last try
  // uses 2 MiB, and any other error gives an empty string.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1U << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string AbsolutePath(const std::string& path) {
  // Relative paths are joined to the working folder; the split then drops empty and "." parts but
  // keeps "..": "a//./b/" with working folder "/w" gives "/w/a/b".
  const std::string whole = !path.empty() && path.front() == '/' ? path : WorkingFolder() + "/" + path;
  std::string out;
  std::size_t start = 0;
  // "<=" lets the part after the last slash be read; start passes the end only after it.
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string_view part(whole.data() + start, end - start);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  // When every part is dropped, as for "/" itself, the result is the root.
  return out.empty() ? "/" : out;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* const d = ::opendir(folder.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    // Names come in the order readdir gives them, unsorted.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

std::string HostName() {
  char name[256] = {};
  // One byte short of the buffer, so a name cut off without a terminator still ends in the last
  // zero byte.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

long ProcessId() { return static_cast<long>(::getpid()); }

std::tm UtcTime(const std::time_t time) {
  // If gmtime_r fails, the zero-initialised fields are returned.
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  return utc;
}

}  // namespace q7
