/*
 * Recognises temporary output names: a dot, at least one character of name, the marker, then six
 * letters or digits.
 */
#include "platform/TempFile.h"

#include <algorithm>

namespace q7 {

bool IsTempOutputName(const std::string_view name) {
  constexpr std::size_t unique = 6;  // mkstemp's letters and digits
  // min keeps marker from wrapping on short names; ".a.q7dec-Ab12Cd" (15 bytes) puts it at 2.
  const std::size_t marker = name.size() - std::min(name.size(), unique + kTempMarker.size());
  return name.size() > 1 + kTempMarker.size() + unique && name.front() == '.' &&
         name.substr(marker, kTempMarker.size()) == kTempMarker &&
         std::all_of(name.end() - unique, name.end(), [](const char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

}  // namespace q7
