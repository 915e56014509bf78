#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the last name of a path begins: after its last separator. On
// Windows that is either slash, or the colon of a drive ("D:take1.wav");
// elsewhere only '/', a backslash being part of a name there. Every split of
// a path into folder and name goes through NameStart.

namespace q7 {

inline constexpr std::string_view kPosixSeparators = "/";
inline constexpr std::string_view kWindowsSeparators = "/\\:";
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = kWindowsSeparators;
#else
inline constexpr std::string_view kPathSeparators = kPosixSeparators;
#endif

constexpr std::size_t NameStart(const std::string_view path,
                                const std::string_view separators = kPathSeparators) {
  const std::size_t separator = path.find_last_of(separators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Whether path ends in a separator, naming a folder by its form.
constexpr bool EndsInSeparator(const std::string_view path) {
  return !path.empty() && NameStart(path) == path.size();
}

// name in folder, with a separator between them unless folder ends in one.
inline std::string InFolder(const std::string_view folder, const std::string_view name) {
  std::string path(folder);
  if (!EndsInSeparator(folder)) path += '/';
  return path.append(name);
}

// The last name of path ("" for a path that ends in a separator).
inline std::string NameOf(const std::string_view path) {
  return std::string(path.substr(NameStart(path)));
}

// The folder a path's last name is in, as a path to open: "." for a bare
// name, the root for a name at the root; "D:." is the current folder of
// drive D.
inline std::string FolderOf(const std::string_view path) {
  const std::size_t start = NameStart(path);
  if (start == 0) return ".";
  if (path[start - 1] == ':') return std::string(path.substr(0, start)) + ".";
  return std::string(path.substr(0, start == 1 ? 1 : start - 1));
}

}  // namespace q7
