#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 (RFC 4648, with padding): the exact bytes of a name in a JSON
// record, whatever encoding the name has.

namespace q7 {

std::string Base64(std::string_view bytes);
// Nothing when text is not canonical padded base64.
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace q7
