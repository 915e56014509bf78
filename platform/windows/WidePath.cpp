/*
 * Converts paths between UTF-8 and UTF-16 with the usual two calls to Windows: the first asks for
 * the converted length, and the second fills a string of exactly that size. Windows error codes
 * are mapped onto errno values, and every code without its own case falls back to EIO.
 */
#include "platform/windows/WidePath.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace q7 {

std::wstring WidePath(const std::string_view utf8) {
  if (utf8.empty()) return {};
  // The length is passed explicitly, so the string_view needs no terminator and the result holds
  // none. The count is capped at INT_MAX because the API takes an int.
  const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
  // With no buffer this call only reports the UTF-16 length. If it returns 0 or less, the string
  // stays empty, the second call is skipped, and the caller receives an empty path.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8Of(const std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX));
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Several Windows codes fold into one errno, such as sharing and lock violations both becoming
// EACCES. Any code without a case becomes EIO.
int ErrnoOfWindowsError(const DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace q7
