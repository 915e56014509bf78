#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ToneFinder.h"
#include "WavFormat.h"

// Measures the reference tone of a WAV file on disk.

namespace q7 {

struct TMeasureSettings {
  // The one channel to measure, counted from 1; 0: every channel.
  std::uint32_t Channel = 0;
  // Asked between blocks; true ends the measuring unfinished.
  std::function<bool()> Stop;
};

struct TMeasureResult {
  // Why the file could not be read; the message goes before the path.
  std::optional<TMessageId> Error;
  // For a refused format: what was found and what is accepted.
  std::string Detail;
  // Empty when the file holds no steady tone; Miss then says why.
  std::optional<TToneFinding> Tone;
  TToneMiss Miss;
  std::uint32_t Channels = 0;  // of the file
  bool NoSuchChannel = false;  // the picked channel is not in the file
  bool Interrupted = false;    // Stop said so
};

TMeasureResult MeasureFile(const std::string& Path, const TMeasureSettings& Settings = {});

}  // namespace q7
