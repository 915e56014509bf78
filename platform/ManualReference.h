#pragma once

#include <string_view>

// Where --help sends a reader for the whole manual: the manual page on
// Linux, the text beside the program in the Windows ZIP. One source per
// system.

namespace q7 {

std::string_view ManualReference();

}  // namespace q7
