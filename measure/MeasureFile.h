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
  // For a refused format: what was found and what is accepted.
  std::string Detail;
  // Empty when the file holds no steady tone.
  std::optional<TToneFinding> Tone;
};

TMeasureResult MeasureFile(const std::string& Path);

}  // namespace q7
