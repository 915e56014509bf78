#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "WavFileIn.h"
#include "WavFileOut.h"

// The input's metadata chunks in the output: copied byte for byte after the
// data chunk, in the input's order; a bext chunk gains one line of coding
// history that names this decode.

namespace q7 {

struct TMetadataPlan {
  std::vector<TMetadataChunk> Chunks;
  // The bext body with its new coding-history line, for the first bext chunk.
  std::vector<std::uint8_t> Bext;
  // Chunk headers, bodies and pad bytes.
  std::uint64_t TrailingBytes = 0;
  // Why chunks were left out, one sentence each.
  std::vector<std::string> NotCopied;
};

// "A=PCM,F=48000,W=24,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB" + CR/LF;
// W is outputBits where the output's samples are not the input's, else the input's.
std::string CodingHistoryLine(const TWavFileIn& reader, double levelDb,
                              std::uint32_t outputBits = 0);

// bext body with line added at the end of its coding history (before any
// NUL padding), on a line of its own; a body without the fixed 602-byte part
// stays as it is.
std::vector<std::uint8_t> WithCodingHistory(std::vector<std::uint8_t> bext, std::string_view line);

TMetadataPlan PlanMetadata(const TWavFileIn& reader, double levelDb,
                           std::uint32_t outputBits = 0);

// Writes the planned chunks after the data; false when a read or write fails.
bool CopyMetadata(const TWavFileIn& reader, TWavFileOut& writer, const TMetadataPlan& plan);

}  // namespace q7
