#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "OutputFormat.h"
#include "Q7calc.h"
#include "SampleConversion.h"
#include "WavFileIn.h"
#include "WavFileOut.h"

// One decode of an opened, parsed and accepted input into an open output:
// the output head, the decoder set-up, the block loop, the metadata chunks
// and the final sizes, block for block as the window's run. One or two
// channels go through the caller's decoder; more through decoders of the
// run's own, each channel exactly as if it were decoded alone. Whatever it finds wrong with the
// input (a short data chunk, non-finite samples) it counts for the caller
// to report; the first failed write ends it.

namespace q7 {

struct TDecodeTally;

// The most threads one decode keeps busy.
inline constexpr unsigned kMaxDecodeThreads = 2;

struct TDecodeSettings {
  double LevelDb = kLevelDefaultDb;
  std::int32_t DebugChannel = 0;  // 0 normal decoding, 1..4 band A..D; two channels only
  // Copy the input's metadata chunks after the data.
  bool KeepMetadata = true;
  // The 16 format bytes as the fmt body even where the input's own body says
  // more (fewer valid bits than the container): the window's output.
  bool PlainFmt = false;
  // Threads this decode may keep busy, the caller's included: from 2 on, the
  // decoder shares each block with its worker (a stereo block as the kernel
  // splits it best; a mono one, or the debug output, with the filters on the
  // worker). The decoder's worker is as before afterwards.
  unsigned Threads = 1;
  // The output's sample format; Same writes the input's, byte for byte as
  // without the choice.
  TSampleFormat Format = TSampleFormat::Same;
  // TPDF dither on integer outputs (see TTpdfDither).
  bool Dither = false;
};

enum class TDecodeStatus {
  Done,           // data exhausted, sizes finalised
  Aborted,        // stop requested, sizes finalised for the bytes written
  CountMismatch,  // the decoder refused a block; left at once, sizes finalised
  WriteFailed,    // the output could not be begun, written or finished; see Error
  Fault,          // an exception ended the run, sizes finalised; see Fault
};

struct TDecodeResult {
  TDecodeStatus Status = TDecodeStatus::Done;
  std::uint64_t BytesRead = 0;
  // Input samples that were NaN or infinite and went to the decoder as 0.
  std::uint64_t NonFiniteSamples = 0;
  // Data bytes the input's data chunk declares but did not deliver.
  std::uint64_t MissingBytes = 0;
  // Per channel of the output, the samples clamped to its integer range,
  // frames from the start of the file; all zero for a float output.
  std::vector<TClipCount> Clipped;
  // errno of the failure behind WriteFailed.
  int Error = 0;
  // Metadata chunks left out, and why.
  std::vector<std::string> MetadataNotCopied;
  // What was read otherwise than the input's header says (the data of an
  // unfinished recording) and metadata copied with a caveat, one sentence each.
  std::vector<std::string> InputNotes;
  // What the exception behind Fault said.
  std::string Fault;
};

// Asked before every block; true ends the loop.
using TStopRequest = std::function<bool()>;
// Told the data bytes read so far after every block written.
using TBlockDone = std::function<void(std::uint64_t bytesRead)>;
// Told the decoder's count right after each decoder call, before the block
// is converted back and written; returns the count the run checks.
using TBlockProcessed = std::function<std::int32_t(std::int32_t processed)>;

// One decoded block of the first two channels, once it is converted and
// written: the frames of this block only (Right spans empty for one
// channel), the decoder that holds those channels' band controls, and per
// channel of the output the samples the conversion clamped, in this block
// (frames from its start) and in the run so far (from the file's start).
struct TDecodedBlock {
  std::span<const double> InLeft, InRight, OutLeft, OutRight;
  const TQ7Calc& Decoder;
  std::span<const TClipCount> Clipped = {};
  std::span<const TClipCount> ClippedSoFar = {};
};
using TBlockDecoded = std::function<void(const TDecodedBlock& block)>;

// A front end's duties between the run's steps; each may be empty. The
// window keeps itself alive in Processed (one pass of its message loop) and
// shows its meters and progress in BlockDone.
struct TDecodeHooks {
  TStopRequest Stop;
  TBlockProcessed Processed;
  TBlockDone BlockDone;
  // Told every block decoded, before it is written: the data read and
  // written and each channel's bands.
  TDecodeTally* Tally = nullptr;
  // Told every block once it is written: for an analysis that follows the
  // run (the overview), or a clip indicator (ClippedSoFar).
  TBlockDecoded Decoded = {};
};

// What the run found wrong with its input, one sentence each, for the user:
// "data chunk is 5000 bytes short of its declared size",
// "data chunk size is 0 (an unfinished recording): decoded to the end of the
// file, 44100 frames (1.000 s)",
// "3 non-finite samples (NaN or infinity) replaced by 0".
std::vector<std::string> DecodeWarnings(const TDecodeResult& result);

// Sets the reader's interval to the longest block that both its buffer and
// the decoder take (never below the reader's floor, where it cuts blocks to
// its buffer itself): fewer hand-offs between the decode's threads, for a
// front end that shows nothing per block. Call after ReadHeader; the result
// of a run does not depend on its blocks.
void UseLongestBlocks(TWavFileIn& reader);

// reader.RepeatFile must be off. The reader's own OnEOFReached is still
// called and restored afterwards. Exceptions of the run and of the hooks
// end it as Fault; the files stay open for the caller to close.
TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TDecodeHooks& hooks);
TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TStopRequest& stop = {},
                         const TBlockDone& blockDone = {});

}  // namespace q7
