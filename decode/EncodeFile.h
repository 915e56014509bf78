#pragma once

#include <cstdint>
#include <string>

#include "DecodeFile.h"
#include "OutputFormat.h"
#include "Q7Encoder.h"
#include "WavFileIn.h"
#include "WavFileOut.h"

// One encode of an opened, parsed and accepted input (one or two channels)
// into an open output, block by block through the same reader, sample
// conversion and writer as a decode. The encoder is told where each sample
// will be stored, so rounding to an integer output and clipping are seen by
// its model and made good by the next samples. Metadata chunks are not
// copied: they describe the programme before encoding.

namespace q7 {

struct TEncodeSettings {
  double LevelDb = -10.0;
  // Encoding raises quiet passages by up to 32 dB and overshoots on sudden
  // attacks, so the default holds what integer samples would clip.
  TSampleFormat Format = TSampleFormat::F32;
};

struct TEncodeResult {
  TDecodeStatus Status = TDecodeStatus::Done;  // CountMismatch: more than two channels
  std::uint64_t BytesRead = 0;
  std::uint64_t NonFiniteSamples = 0;
  std::uint64_t ClippedSamples = 0;  // at an integer output's full scale
  double Peak = 0.0;                 // of the encoded samples, full scale 1
  TEncoderCounts Counts;
  int Error = 0;  // errno behind WriteFailed
  std::string Fault;
};

TEncodeResult EncodeFile(TWavFileIn& reader, TWavFileOut& writer, const TEncodeSettings& settings,
                         const TStopRequest& stop = {}, const TBlockDone& blockDone = {});

}  // namespace q7
