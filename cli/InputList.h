#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Input paths from a list (--files-from): one per line, or separated by NUL
// bytes for names that may hold any character but NUL.

namespace q7 {

// Lines end at '\n'; a '\r' before it is dropped (lists written on other
// systems). Empty entries are left out.
std::vector<std::string> SplitInputList(std::string_view text, bool nulSeparated);

// path "-" reads standard input. Nothing, and the reason, when the list
// cannot be read.
std::optional<std::vector<std::string>> ReadInputList(const std::string& path, bool nulSeparated,
                                                      std::string& error);

}  // namespace q7
