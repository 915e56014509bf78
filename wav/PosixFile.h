#pragma once

#include <cstddef>
#include <cstdint>

// Whole transfers on POSIX descriptors: retried after signals and partial
// transfers, so a short count always means end of file or an error.

namespace q7 {

std::size_t ReadFully(int fd, std::uint8_t* dst, std::size_t count);
// At an absolute position, leaving the file position alone.
std::size_t PreadFully(int fd, std::uint8_t* dst, std::size_t count, std::uint64_t pos);
std::size_t WriteFully(int fd, const std::uint8_t* src, std::size_t count);

}  // namespace q7
