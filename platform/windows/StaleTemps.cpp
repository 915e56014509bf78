/*
 * Windows version of the stale temporary search: lists the plain files in one folder whose names
 * pass IsTempOutputName and whose last write lies more than a day before the given time, sorted by
 * path, and builds one cmd.exe del command for them.
 */
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/StaleTemps.h"
#include "platform/PathName.h"
#include "platform/TempFile.h"
#include "platform/windows/WidePath.h"

namespace q7 {

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
// FILETIME counts 100 ns from 1601; time_t seconds from 1970.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kEpochTicks = 116'444'736'000'000'000ULL;

std::time_t TimeOf(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // Ticks below kEpochTicks subtract themselves and give 0 instead of wrapping; kEpochTicks plus
  // 25,000,000 ticks gives 2 seconds, the fraction dropped.
  return static_cast<std::time_t>((ticks - std::min(ticks, kEpochTicks)) / kTicksPerSecond);
}

}  // namespace

std::vector<std::string> FindStaleTemps(const std::string& dir, const std::time_t now) {
  std::vector<std::string> paths;
  // When NameStart finds no name after the folder text, no backslash is added; "." gives bare
  // names, as on POSIX.
  const bool separated = NameStart(dir) == dir.size();
  const std::string prefix = dir == "." ? std::string{} : dir + (separated ? "" : "\\");
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(WidePath(prefix + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do {
    const std::string name = Utf8Of(entry.cFileName);
    // Folders and reparse points, symbolic links among them, are skipped.
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (IsTempOutputName(name) && (entry.dwFileAttributes & notPlain) == 0 &&
        TimeOf(entry.ftLastWriteTime) < now - kDay)
      paths.push_back(prefix + name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  // Sorted so the list and the command come out in a fixed order whatever FindNextFileW returns.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// For cmd.exe: names cannot hold a double quote, so quoting each is enough.
std::string RemoveCommand(const std::vector<std::string>& paths) {
  std::string command = "del";
  for (const std::string& path : paths) command.append(" \"").append(path).append("\"");
  return command;
}

}  // namespace q7
