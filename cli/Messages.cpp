/*
 * Builds each message as one string holding the prefix, the text and a newline, then hands it to
 * stderr in a single fwrite. PrintMessageF formats into such a string and passes it on.
 */
#include "Messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace q7 {

void PrintMessage(const std::string_view text) {
  std::string line;
  line.reserve(kProgramName.size() + 2 + text.size() + 1);
  line.append(kProgramName).append(": ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintMessageF(const char* const format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  // A null buffer only measures. The copy is consumed here so args is still unread for the real
  // write. A negative length (an encoding error) leaves the message empty.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  PrintMessage(text);
}

}  // namespace q7
