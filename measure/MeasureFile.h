#pragma once

#include <optional>
#include <string>

#include "ToneFinder.h"
#include "WavFormat.h"

// Measures the reference tone of a WAV file on disk.

namespace q7 {

struct TMeasureResult {
  // Why the file could not be read; the message goes before the path.
  std::optional<TMessageId> Error;
  // Empty when the file holds no steady tone.
  std::optional<TToneFinding> Tone;
};

TMeasureResult MeasureFile(const std::string& Path);

}  // namespace q7
