#pragma once

#include <string>

// The running program's version, "major.minor.release", from the file
// version of its own version resource; the version the program was built
// as when the resource cannot be read.

namespace q7::win32 {

std::string GetExeVersion();

}  // namespace q7::win32
