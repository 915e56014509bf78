#pragma once

#include <string>
#include <string_view>

// A file name as a message shows it: an ordinary name as it is; any other in
// the quotes a POSIX shell reads back as the same bytes, so that no escape
// sequence, line break or invalid byte of a name reaches the terminal raw:
//   it's.wav         ->  "it's.wav"
//   a b.wav          ->  'a b.wav'
//   it's $x          ->  'it'\''s $x'
//   a<LF>b.wav       ->  'a'$'\n''b.wav'
//   caf<0xE9>.wav    ->  'caf'$'\351''.wav'
// Control characters become \a \b \t \n \v \f \r or octal escapes (\033),
// bytes that are no valid UTF-8 or no printable character octal escapes.

namespace q7 {

std::string QuotedName(std::string_view path);

}  // namespace q7
