#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// The file calls that differ between systems, so that the readers and
// writers above them read the same everywhere. Descriptors are the C
// library's, paths are UTF-8, files open in binary mode and stay out of child
// processes; a failure returns -1 or false with errno set.

namespace q7 {

// Identity of a file on disk, independent of the path that reached it.
struct TFileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

// Positions are 64-bit on every system.
inline constexpr std::uint64_t kMaxFileOffset =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Read-only; never stalls on a FIFO.
int OpenForReading(const std::string& path);
// Read-only, waiting for a FIFO's writer: for lists read to their end.
int OpenForStreaming(const std::string& path);
// Read-write, created or emptied, blocking.
int OpenForWriting(const std::string& path);
// Write-only, created if missing; each write lands whole at the end, even
// with other processes appending to the same file.
int OpenForAppending(const std::string& path);
// False when the system reports a late write error.
bool CloseDescriptor(int fd);

bool IsRegularFile(int fd);
std::optional<std::uint64_t> SizeOfFile(int fd);
std::optional<TFileId> FileIdOfDescriptor(int fd);
// Symlinks followed.
std::optional<TFileId> FileIdOfPath(const std::string& path);

bool SeekFile(int fd, std::uint64_t pos);
bool SeekFileEnd(int fd);
// Data and size on the disk.
bool SyncFile(int fd);
// Cuts the file to size bytes.
bool TruncateFile(int fd, std::uint64_t size);

// Whole transfers, retried after signals and partial transfers, so that a
// short count always means end of file or an error.
std::size_t ReadFully(int fd, std::uint8_t* dst, std::size_t count);
// At an absolute position, leaving the file position alone.
std::size_t PreadFully(int fd, std::uint8_t* dst, std::size_t count, std::uint64_t pos);
std::size_t WriteFully(int fd, const std::uint8_t* src, std::size_t count);

}  // namespace q7
