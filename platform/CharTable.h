#pragma once

#include <optional>

// Whether the system's character table counts a character as printable,
// without touching the process's locale; none where the system has no table
// that can be asked so.

namespace q7 {

std::optional<bool> SystemSaysPrintable(char32_t c);

}  // namespace q7
