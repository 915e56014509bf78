#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Paths travel through the program as UTF-8 and reach Windows as UTF-16 at
// every call that opens or names a file; Windows' errors become errno values
// so that messages read as they do elsewhere.

namespace q7 {

std::wstring WidePath(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);
int ErrnoOfWindowsError(DWORD error);

}  // namespace q7
