/*
 * Reads a mono or stereo WAV file block by block through TWavFileIn and BytesToSamples into a
 * TProgramme, appending each block's frames to one vector of doubles per channel and keeping the
 * sample rate and the file name without its directory.
 */
#pragma once

// A programme file of the benchmark tables read whole into doubles.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "SampleConversion.h"
#include "WavFileIn.h"
#include "WavFormat.h"

namespace q7::bench {

struct TProgramme {
  std::string Name;
  std::uint32_t Rate;
  std::vector<std::vector<double>> Channels;
};

inline bool ReadWav(const std::string& path, TProgramme& p) {
  TWavFileIn reader;
  reader.Filename = path;
  // Files with more than two channels are refused; on any failure here p is left as it was.
  if (!reader.OpenFile() || reader.ReadHeader() != 0 || reader.Channels() > 2) return false;
  const TSampleLayout layout{reader.BlockAlign(), reader.Channels(), reader.FormatTag()};
  std::vector<double> left(reader.FramesPerBlock()), right(reader.FramesPerBlock());
  p.Rate = reader.SampleRate();
  p.Channels.assign(reader.Channels(), {});
  TEofHook eof(reader);
  while (!eof.Reached()) {
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) continue;
    BytesToSamples(layout, reader.Buffer(), n, left, reader.Channels() == 2 ? std::span<double>(right) : std::span<double>());
    // n counts bytes, so dividing by the block align gives frames: 4096 bytes at 4 bytes per frame
    // append 1024 samples per channel.
    const std::size_t frames = n / reader.BlockAlign();
    p.Channels[0].insert(p.Channels[0].end(), left.begin(), left.begin() + static_cast<long>(frames));
    if (reader.Channels() == 2)
      p.Channels[1].insert(p.Channels[1].end(), right.begin(), right.begin() + static_cast<long>(frames));
  }
  const std::size_t slash = path.find_last_of('/');
  p.Name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return true;
}

}  // namespace q7::bench
