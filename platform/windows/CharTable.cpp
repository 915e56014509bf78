#include "platform/CharTable.h"

namespace q7 {

// The C library's table follows the locale: the built-in rule decides.
std::optional<bool> SystemSaysPrintable(char32_t) { return std::nullopt; }

}  // namespace q7
