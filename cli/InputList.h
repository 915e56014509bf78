#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Input paths from a list (--files-from): one per line, or separated by NUL
// bytes for names that may hold any character but NUL.

namespace q7 {

struct TInputList {
  std::vector<std::string> Paths;
  // The list could not be read: the system's reason.
  std::string Error;
  // It was read but is not a list of the kind asked for: why, and what to do.
  std::string Refusal;
};

// Lines end at '\n'; a '\r' before it is dropped (lists written on other
// systems), one anywhere else is part of the name. Empty entries are left
// out. Refused: NUL bytes in a list of lines (a list for -0, whose names
// would run together), and lines that end in '\r' alone (no '\n' anywhere,
// '\r' before the last text): a list from a system that ended lines so.
TInputList SplitInputList(std::string_view text, bool nulSeparated);

// path "-" reads standard input.
TInputList ReadInputList(const std::string& path, bool nulSeparated);

}  // namespace q7
