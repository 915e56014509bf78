/*
 * Reads the list of input paths for --files-from, either from a file or from standard input when
 * the path is "-", and splits it into paths. Entries end in LF, optionally preceded by CR, or in
 * NUL when -0 is given. Without -0, a text that holds NUL bytes or ends its lines in CR alone is
 * refused with a message instead of being split. A failure to open or read the list is kept as an
 * error, apart from the refusal.
 */
#include "InputList.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/File.h"

namespace q7 {

namespace {

// Lines that end in CR alone: no LF at all, and a CR with text after it
// (one path that ends in CR is a line of its own, as the CR LF rule has it).
bool EndsLinesInCrAlone(const std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  const std::size_t cr = text.find('\r');
  // "a\rb" is refused, but "a\r" alone is one path whose CR is dropped just as a CR LF ending
  // would be.
  return cr != std::string_view::npos && cr + 1 < text.size();
}

}  // namespace

TInputList SplitInputList(const std::string_view text, const bool nulSeparated) {
  TInputList list;
  if (!nulSeparated && text.find('\0') != std::string_view::npos) {
    list.Refusal = "holds NUL bytes; use -0 (--null) for NUL-separated lists";
    return list;
  }
  if (!nulSeparated && EndsLinesInCrAlone(text)) {
    list.Refusal =
        "its lines end in CR alone; give one path per line ending in LF or CR LF, or use -0 "
        "(--null) with NUL-separated paths";
    return list;
  }
  const char separator = nulSeparated ? '\0' : '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    // Only one CR before the separator is dropped, so "a\r\n" gives "a".
    if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    // Empty entries, such as blank lines or a trailing separator, are skipped.
    if (!entry.empty()) list.Paths.emplace_back(entry);
    start = end + 1;
  }
  return list;
}

TInputList ReadInputList(const std::string& path, const bool nulSeparated) {
  const bool standardInput = path == "-";
  // Standard input is read through its own descriptor and is never closed here.
  const int fd = standardInput ? STDIN_FILENO : OpenForStreaming(path);
  TInputList list;
  if (fd < 0) {
    list.Error = std::strerror(errno);
    return list;
  }
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is tried again rather than failing the list.
      if (errno == EINTR) continue;
      list.Error = std::strerror(errno);
      if (!standardInput) CloseDescriptor(fd);
      return list;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!standardInput) CloseDescriptor(fd);
  return SplitInputList(text, nulSeparated);
}

}  // namespace q7
