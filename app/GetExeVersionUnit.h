#pragma once

#include <QString>

#include <cstdint>
#include <string>

// The program's version as major.minor.release. Linux executables carry no
// version resource, so the numbers are the ones the build compiled in.

namespace q7 {

// major.minor.release from the two 32-bit file version words (major in the
// high half of the most significant word, minor in its low half, release in
// the high half of the least significant word; the build number is dropped).
std::string FormatFileVersion(std::uint32_t VersionMS, std::uint32_t VersionLS);

QString GetExeVersion();

}  // namespace q7
