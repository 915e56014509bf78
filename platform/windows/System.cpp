/*
 * Windows versions of the platform calls, built on the wide-character API with UTF-8 strings on
 * the program side, converted by WidePath and Utf8Of. Arguments come from the process command line
 * when it parses and from argv otherwise, standard input and output switch to binary with UTF-8
 * console output, and the file and folder queries give an empty result, nullopt, false or an errno
 * value from ErrnoOfWindowsError on failure.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>

#include "platform/System.h"
#include "platform/windows/WidePath.h"

namespace q7 {

namespace {

// INVALID_FILE_ATTRIBUTES when the path cannot be queried, which each caller tests for.
DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(WidePath(path).c_str());
}

}  // namespace

TArguments::TArguments(const int argc, char** const argv) {
  int count = 0;
  // argv from the C runtime is in the ANSI code page, which may lose characters; the wide command
  // line keeps them, so argv is used only if parsing fails.
  wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    FWords.assign(argv, argv + argc);
  } else {
    for (int i = 0; i < count; ++i) FWords.push_back(Utf8Of(wide[i]));
    ::LocalFree(wide);
  }
  // FPointers points into FWords' strings and ends with a null entry; FWords must not change
  // afterwards or the pointers would dangle.
  for (std::string& word : FWords) FPointers.push_back(word.data());
  FPointers.push_back(nullptr);
}

// Text mode would turn "\n" into "\r\n" on output and stop input at Ctrl-Z.
void UseBinaryStandardStreams() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

// _isatty is true for every character device, NUL included: only a console
// has a console mode.
bool IsTerminal(const int fd) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

const char* NullDevicePath() { return "NUL"; }

// _O_NOINHERIT keeps child processes from receiving this descriptor.
int OpenNullDevice() { return ::_open(NullDevicePath(), _O_WRONLY | _O_BINARY | _O_NOINHERIT); }

bool PathExists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::uint64_t> FileSizeAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  // Joined from two 32-bit halves: high 1 and low 5 give 4294967301.
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int MakeFolder(const std::string& path) {
  // An existing entry counts as success when its error maps to EEXIST.
  if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return 0;
  const int error = ErrnoOfWindowsError(::GetLastError());
  return error == EEXIST ? 0 : error;
}

// Windows grants creating files by access lists that only an attempt reads
// right: one is made.
int CanCreateIn(const std::string& folder) {
  std::wstring probe = WidePath(folder);
  if (!probe.empty() && probe.back() != L'/' && probe.back() != L'\\') probe.push_back(L'\\');
  // The process id in the name keeps two runs in one folder apart; CREATE_NEW never opens an
  // existing file, and delete-on-close removes the probe when its handle closes.
  probe += L".q7dec-probe-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE handle =
      ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrnoOfWindowsError(::GetLastError());
  ::CloseHandle(handle);
  return 0;
}

std::string WorkingFolder() {
  // The first call gives the size with terminator; a second result of size or more means the
  // folder changed in between and gives an empty string.
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(size, folder.data());
  if (got == 0 || got >= size) return {};
  folder.resize(got);
  return Utf8Of(folder);
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = WidePath(path);
  // GetFullPathNameW also resolves ".." parts, which the POSIX version keeps; on failure the input
  // comes back unchanged.
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return path;
  full.resize(got);
  return Utf8Of(full);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((WidePath(folder) + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = entry.cFileName;
    // Names come in the order FindNextFileW gives them, unsorted.
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // size goes in as the buffer length and comes back as the name length without terminator.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return {};
  return Utf8Of(std::wstring_view(name, size));
}

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

std::tm UtcTime(const std::time_t time) {
  // If gmtime_s fails, the zero-initialised fields are returned.
  std::tm utc{};
  ::gmtime_s(&utc, &time);
  return utc;
}

}  // namespace q7
