#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/File.h"
#include "platform/windows/WidePath.h"

namespace q7 {

namespace {

// _read and _write count in int.
constexpr std::size_t kMaxTransfer = 1U << 30;

HANDLE HandleOf(const int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Shared for deleting as well, as files are on POSIX systems: a temporary
// output can then be removed while it is still open (it goes when the last
// handle closes), and an input renamed while it is read.
int OpenShared(const std::string& path, const DWORD access, const DWORD disposition,
               const int flags) {
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfWindowsError(::GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

std::optional<TFileId> IdOfHandle(const HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
    return std::nullopt;
  return TFileId{info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::size_t ReadFully(const int fd, std::uint8_t* const dst, const std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const int r = ::_read(fd, dst + done, static_cast<unsigned>(std::min(count - done, kMaxTransfer)));
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

// ReadFile at an offset moves a synchronous handle's position: it is put back.
std::size_t PreadFully(const int fd, std::uint8_t* const dst, const std::size_t count,
                       const std::uint64_t pos) {
  const HANDLE handle = HandleOf(fd);
  const __int64 here = ::_lseeki64(fd, 0, SEEK_CUR);
  if (handle == INVALID_HANDLE_VALUE || here < 0 || pos > kMaxFileOffset) return 0;
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    const std::uint64_t offset = pos + done;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    if (!::ReadFile(handle, dst + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  ::_lseeki64(fd, here, SEEK_SET);
  return done;
}

std::size_t WriteFully(const int fd, const std::uint8_t* const src, const std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const int w =
        ::_write(fd, src + done, static_cast<unsigned>(std::min(count - done, kMaxTransfer)));
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

int OpenForReading(const std::string& path) {
  return OpenShared(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

int OpenForStreaming(const std::string& path) { return OpenForReading(path); }

int OpenForWriting(const std::string& path) {
  return OpenShared(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, _O_RDWR);
}

// Only FILE_APPEND_DATA: the system then puts every write at the end itself,
// which the C library's _O_APPEND (a seek, then a write) does not.
int OpenForAppending(const std::string& path) {
  return OpenShared(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, _O_WRONLY);
}

bool CloseDescriptor(const int fd) { return ::_close(fd) == 0; }

bool IsRegularFile(const int fd) {
  struct _stat64 st {};
  return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG &&
         ::GetFileType(HandleOf(fd)) == FILE_TYPE_DISK;
}

std::optional<std::uint64_t> SizeOfFile(const int fd) {
  const __int64 size = ::_filelengthi64(fd);
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

std::optional<TFileId> FileIdOfDescriptor(const int fd) { return IdOfHandle(HandleOf(fd)); }

std::optional<TFileId> FileIdOfPath(const std::string& path) {
  // No access asked: only the identity is read. Directories need the flag.
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfWindowsError(::GetLastError());
    return std::nullopt;
  }
  const std::optional<TFileId> id = IdOfHandle(handle);
  ::CloseHandle(handle);
  return id;
}

bool SeekFile(const int fd, const std::uint64_t pos) {
  return pos <= kMaxFileOffset && ::_lseeki64(fd, static_cast<__int64>(pos), SEEK_SET) >= 0;
}

bool SeekFileEnd(const int fd) { return ::_lseeki64(fd, 0, SEEK_END) >= 0; }

// FlushFileBuffers underneath.
bool SyncFile(const int fd) { return ::_commit(fd) == 0; }

bool TruncateFile(const int fd, const std::uint64_t size) {
  return size <= kMaxFileOffset && ::_chsize_s(fd, static_cast<__int64>(size)) == 0;
}

}  // namespace q7
