#include <windows.h>

#include <cerrno>
#include <random>

#include "platform/TempFile.h"
#include "platform/windows/WidePath.h"

namespace q7 {

namespace {

constexpr std::size_t kUnique = 6;
constexpr int kAttempts = 100;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

// A new file never takes the permissions of the one it replaces on Windows:
// it inherits the folder's access list, as a file saved there would.
int CreateUniqueFile(std::string& path, const TOutputTarget& /*target*/) {
  if (path.size() < kUnique) return EINVAL;
  std::random_device device;
  std::mt19937 pick(device());
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    for (std::size_t i = path.size() - kUnique; i < path.size(); ++i) path[i] = kLetters[letter(pick)];
    const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ErrnoOfWindowsError(error);
  }
  return EEXIST;
}

// The data was flushed before; the move itself reaches the disk before
// this returns. Without the replacing flag an existing file makes it fail.
int MoveIntoPlace(const std::string& from, const std::string& to, const bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags)) return 0;
  return ErrnoOfWindowsError(::GetLastError());
}

void RemoveFile(const std::string& path) { ::DeleteFileW(WidePath(path).c_str()); }

}  // namespace q7
