#pragma once

// How a line of progress is drawn over in place: a POSIX terminal erases the
// rest of a line by an escape sequence; a Windows console needs none when
// the rest is written over with spaces.

namespace q7 {

#ifdef _WIN32
inline constexpr bool kEraseLineByEscape = false;
#else
inline constexpr bool kEraseLineByEscape = true;
#endif

}  // namespace q7
