#include "InputList.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "PlatformFile.h"

namespace q7 {

std::vector<std::string> SplitInputList(const std::string_view text, const bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    if (!entry.empty()) paths.emplace_back(entry);
    start = end + 1;
  }
  return paths;
}

std::optional<std::vector<std::string>> ReadInputList(const std::string& path,
                                                      const bool nulSeparated,
                                                      std::string& error) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : OpenForStreaming(path);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      if (!standardInput) CloseDescriptor(fd);
      return std::nullopt;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!standardInput) CloseDescriptor(fd);
  return SplitInputList(text, nulSeparated);
}

}  // namespace q7
