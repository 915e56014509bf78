#pragma once

#include <string_view>

// Where q7dec's messages leave it: every one is a whole line on standard
// error that starts with the program's name, as tools on the same pipeline
// name theirs.

namespace q7 {

inline constexpr std::string_view kProgramName = "q7dec";

// "q7dec: <text>\n" in one write, so that the lines of files decoded at once
// never interleave.
void PrintMessage(std::string_view text);

// PrintMessage with printf formatting.
[[gnu::format(printf, 1, 2)]] void PrintMessageF(const char* format, ...);

}  // namespace q7
