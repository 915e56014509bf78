#include "OverviewPicture.h"

// The Windows build has no PNG encoder: the picture is refused, never a
// file half written.

namespace q7 {

std::string PngRefusal() {
  return "the Windows build writes no overview pictures; the Linux build does";
}

std::string WritePng(const std::string&, const TRaster&) { return PngRefusal(); }

}  // namespace q7
