/*
 * Judges on Windows whether a path may serve as an output file and builds the keys that tell paths
 * apart. ResolveOutputTarget refuses device names and the device namespace, empty or dot names,
 * names over 255 wide characters, a missing or non-folder parent and an existing folder, each with
 * a Reason string; otherwise it gives a TOutputTarget with the path and whether it exists. PathKey
 * and TPathResolver::Resolve give a case-folded full path together with the file identity.
 */
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/OutputTarget.h"
#include "platform/PathName.h"
#include "platform/windows/WidePath.h"

namespace q7 {

namespace {

// Counted in UTF-16 units of the final name alone, not the whole path.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::string_view kDeviceRefusal = "is a device, not a regular file";

// ASCII letters only, byte by byte, so UTF-8 sequences pass unchanged; the device names are all
// ASCII.
std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](const char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return upper;
}

// Windows reaches these devices by a bare name in any folder, with any
// extension and trailing spaces or dots: "nul.wav", "Com1 .txt".
bool IsDeviceName(const std::string_view name) {
  // Everything from the first dot goes, then trailing spaces: "Com1 .txt" gives "Com1",
  // upper-cased to "COM1".
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = Upper(stem);
  constexpr std::array kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kFixed.begin(), kFixed.end(), upper) != kFixed.end()) return true;
  // One digit from 1 to 9 only: "COM0" and "COM10" do not match.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

// Maps a stat mode to a refusal text; any type not listed, a regular file included, gets the
// generic one.
std::string KindOf(const std::uint32_t mode) {
  if ((mode & _S_IFMT) == _S_IFDIR) return "Is a directory";
  if ((mode & _S_IFMT) == _S_IFCHR) return std::string(kDeviceRefusal);
  if ((mode & _S_IFMT) == _S_IFIFO) return "is a pipe, not a regular file";
  return "not a regular file";
}

TTargetResult ResolveOutputTarget(const std::string& path) {
  TTargetResult result;
  const std::string name = NameOf(path);
  // The device namespace, "\\.\COM1" or "//./pipe/x".
  const bool deviceSpace = path.size() >= 4 && (path[0] == '\\' || path[0] == '/') &&
                           (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
                           (path[3] == '\\' || path[3] == '/');
  if (deviceSpace || IsDeviceName(name)) {
    result.Reason = kDeviceRefusal;
    return result;
  }
  // An empty, "." or ".." final name denotes a folder, hence EISDIR.
  if (name.empty() || name == "." || name == "..") {
    result.Reason = std::strerror(EISDIR);
    return result;
  }
  if (WidePath(name).size() > kMaxNameLength) {
    result.Reason = std::strerror(ENAMETOOLONG);
    return result;
  }
  // The parent must exist and be a folder: a failed lookup gives its own error, a parent that is a
  // file gives ENOTDIR.
  const DWORD folder = ::GetFileAttributesW(WidePath(FolderOf(path)).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) {
    result.Reason = std::strerror(ErrnoOfWindowsError(::GetLastError()));
    return result;
  }
  if ((folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    result.Reason = std::strerror(ENOTDIR);
    return result;
  }
  TOutputTarget target;
  target.Path = path;
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  // Only "file not found" or "path not found" mean a new target with Exists left false; any other
  // error, such as denied access, stops here.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      result.Reason = std::strerror(EISDIR);
      return result;
    }
    target.Exists = true;
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    result.Reason = std::strerror(ErrnoOfWindowsError(error));
    return result;
  }
  result.Target = target;
  return result;
}

// Names on Windows are compared without regard to case.
std::string PathKey(const std::string& path) {
  const std::wstring wide = WidePath(path);
  // First call gives the size with terminator, second fills it; a length of size or more means the
  // buffer fell short, and the input is returned unchanged.
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  // Slashes become backslashes and everything is upper-cased, so "c:/A/b" and "C:\a\B" give one
  // key.
  std::replace(full.begin(), full.end(), L'/', L'\\');
  ::CharUpperBuffW(full.data(), length);
  return Utf8Of(full);
}

// Keys take no look at the disk here; the identity one.
TPathIdentity TPathResolver::Resolve(const std::string& path) {
  return {PathKey(path), FileIdOfPath(path)};
}

}  // namespace q7
