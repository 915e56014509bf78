#pragma once

#include <cstddef>
#include <string_view>

// Where the last name of a path begins: after its last separator. On
// Windows that is either slash, or the colon of a drive ("D:take1.wav");
// elsewhere only '/', a backslash being part of a name there.

namespace q7 {

inline constexpr std::string_view PosixSeparators = "/";
inline constexpr std::string_view WindowsSeparators = "/\\:";
#ifdef _WIN32
inline constexpr std::string_view PathSeparators = WindowsSeparators;
#else
inline constexpr std::string_view PathSeparators = PosixSeparators;
#endif

constexpr std::size_t NameStart(const std::string_view path,
                                const std::string_view separators = PathSeparators) {
  const std::size_t separator = path.find_last_of(separators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace q7
