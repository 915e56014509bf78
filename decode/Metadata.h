#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WavFileIn.h"
#include "WavFileOut.h"

// The input's metadata chunks in the output: copied byte for byte after the
// data chunk, in the input's order; one bext chunk gains one line of coding
// history that names this decode, and a fact chunk states the frames
// actually written.

namespace q7 {

inline constexpr std::uint64_t kBextFixedPart = 602;

// How a chunk of the plan reaches the output.
enum class TChunkEdit {
  Copy,           // byte for byte
  CodingHistory,  // Insertion put into the body at InsertAt
  FrameCount,     // fact: its first four bytes are the frames written
  Filler,         // a JUNK chunk of zeros that the input does not have
};

struct TPlannedChunk {
  TMetadataChunk Source;
  TChunkEdit Edit = TChunkEdit::Copy;
  // The body size in the output.
  std::uint64_t Size = 0;
  std::uint64_t InsertAt = 0;
  std::string Insertion;
};

struct TMetadataPlan {
  std::vector<TPlannedChunk> Chunks;
  // Chunk headers, bodies and pad bytes.
  std::uint64_t TrailingBytes = 0;
  // Why chunks were left out, one sentence each.
  std::vector<std::string> NotCopied;
  // Chunks copied with a caveat, one sentence each.
  std::vector<std::string> Notes;
};

// "A=PCM,F=48000,W=24,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB" + CR/LF;
// W is outputBits where the output's samples are not the input's, else the input's.
std::string CodingHistoryLine(const TWavFileIn& reader, double levelDb,
                              std::uint32_t outputBits = 0);

// Bytes of a body from a position; the count read.
using TBodyReader = std::function<std::size_t(std::uint64_t pos, std::span<std::uint8_t> dst)>;

struct TBextInsertion {
  std::uint64_t At = 0;
  std::string Text;
};

// Where line goes in a bext body of size bytes (at least the fixed part):
// after the last text of its coding history, before any NUL padding, on a
// line of its own. Reads the body from its end, so a body of any size costs
// one buffer; false when a read comes short.
bool FindBextInsertion(std::uint64_t size, const TBodyReader& read, std::string_view line,
                       TBextInsertion& into);

// bext body with line added at the end of its coding history; a body
// without the fixed 602-byte part stays as it is.
std::vector<std::uint8_t> WithCodingHistory(std::vector<std::uint8_t> bext, std::string_view line);

// A chunk id as text: printable ASCII as it is, other bytes (and the
// backslash) as \xNN.
std::string EscapedChunkId(const TFourCC& id);

TMetadataPlan PlanMetadata(const TWavFileIn& reader, double levelDb,
                           std::uint32_t outputBits = 0);

// Writes the planned chunks after the data; false when a read or write fails.
bool CopyMetadata(const TWavFileIn& reader, TWavFileOut& writer, const TMetadataPlan& plan);

}  // namespace q7
