#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether a WAV file is an output of this decoder: the last line of its
// coding history (the bext chunk's, as CodingHistoryLine writes it) names a
// decode of this program. A batch leaves such files alone rather than decode
// its own outputs again at every rerun of the same glob.

namespace q7 {

// Chunk headers looked at, the data chunk's among them, before giving up:
// an output holds fmt, data and the input's metadata chunks in order.
inline constexpr int kMaxChunksToOwnHistory = 64;
// Bytes read from the end of the history backwards while they are NUL
// padding: the cost stays bounded whatever the chunk holds.
inline constexpr std::size_t kMaxHistoryTailBytes = 1 << 20;

// "A=PCM,F=48000,W=24,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB",
// of any version, with or without its line end.
bool IsOwnCodingHistoryLine(std::string_view line);

// False for anything that cannot be read as such a file: the decode, if it
// comes to that, says what is wrong with it. Never reads from anything but
// a regular file.
bool IsDecodedOutput(const std::string& path);

}  // namespace q7
