/*
 * Builds the program's version text from the numbers compiled into the build. GetExeVersion packs
 * them into two 32-bit words laid out like a file version, and FormatFileVersion turns those words
 * back into major.minor.release.
 */
#include "GetExeVersionUnit.h"

#include "q7version.h"

namespace q7 {

std::string FormatFileVersion(const std::uint32_t VersionMS, const std::uint32_t VersionLS) {
  // Example: MS 0x00020003 and LS 0x00040000 give "2.3.4"; the low half of LS, the build number,
  // is never read.
  return std::to_string(VersionMS >> 16) + "." + std::to_string(VersionMS & 0xFFFFu) + "." +
         std::to_string(VersionLS >> 16);
}

QString GetExeVersion() {
  static_assert(kVersionMajor >= 0 && kVersionMajor <= 0xFFFF && kVersionMinor >= 0 &&
                    kVersionMinor <= 0xFFFF && kVersionPatch >= 0 && kVersionPatch <= 0xFFFF &&
                    kVersionTweak >= 0 && kVersionTweak <= 0xFFFF,
                "each version number must fit a 16-bit half of a file version word");
  constexpr std::uint32_t ms = (static_cast<std::uint32_t>(kVersionMajor) << 16) |
                               static_cast<std::uint32_t>(kVersionMinor);
  constexpr std::uint32_t ls = (static_cast<std::uint32_t>(kVersionPatch) << 16) |
                               static_cast<std::uint32_t>(kVersionTweak);
  return QString::fromStdString(FormatFileVersion(ms, ls));
}

}  // namespace q7
