#pragma once

#include <cstdint>
#include <functional>

#include "Q7calc.h"
#include "WavFileIn.h"
#include "WavFileOut.h"

// One decode of an opened, parsed and accepted input into an open output:
// the output header, the decoder set-up, the block loop and the final header
// rewrite, block for block as the window's run.

namespace q7 {

struct TDecodeSettings {
  double LevelDb = -10.0;
  std::int32_t DebugChannel = 0;  // 0 normal decoding, 1..4 band A..D
};

enum class TDecodeStatus {
  Done,           // data exhausted, header finalised
  Aborted,        // stop requested, header finalised for the bytes written
  CountMismatch,  // the decoder refused a block; left at once, header not finalised
};

struct TDecodeResult {
  TDecodeStatus Status = TDecodeStatus::Done;
  std::uint64_t BytesRead = 0;
  // Every header write succeeded and every byte read was written.
  bool WriteOk = true;
};

// Asked before every block; true ends the loop.
using TStopRequest = std::function<bool()>;
// Told the data bytes read so far after every block written.
using TBlockDone = std::function<void(std::uint64_t bytesRead)>;

// reader.RepeatFile must be off. The reader's own OnEOFReached is still
// called and restored afterwards.
TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TStopRequest& stop = {},
                         const TBlockDone& blockDone = {});

}  // namespace q7
