#pragma once

#include <functional>
#include <optional>
#include <string>

#include "BlindLevel.h"
#include "WavFormat.h"

// Estimates the reference level of a WAV file on disk from its programme:
// one pass for the envelope that picks the busiest minute, one to read it.

namespace q7 {

struct TBlindFileResult {
  // Why the file could not be read; the message goes before the path.
  std::optional<TMessageId> Error;
  std::string Detail;  // for a refused format
  TBlindResult Blind;
  bool Interrupted = false;  // Stop said so
};

TBlindFileResult EstimateFileLevel(const std::string& Path, const std::function<bool()>& Stop = {});

}  // namespace q7
