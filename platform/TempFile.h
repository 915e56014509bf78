#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/OutputTarget.h"

// The temporary file beside an output that takes the output's name once the
// output is complete: made under a unique name, moved into place as one
// step, removed otherwise.

namespace q7 {

// ".NAME.q7dec-XXXXXX": the name of a temporary output beside NAME.
inline constexpr std::string_view kTempMarker = ".q7dec-";
bool IsTempOutputName(std::string_view name);

// Replaces the trailing "XXXXXX" of path in place with letters and digits
// that make a name no file has, and creates that file, empty, with the
// permissions (and, for root, the owner) of the file target will replace, or
// those a new file would get there. 0 or the errno of the failure, when no
// file is left behind.
int CreateUniqueFile(std::string& path, const TOutputTarget& target);
// Moves from to to as one step on the disk: over a file there when replace
// is set, else failing with EEXIST when to exists.
int MoveIntoPlace(const std::string& from, const std::string& to, bool replace);
void RemoveFile(const std::string& path);

}  // namespace q7
