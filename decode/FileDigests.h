#pragma once

#include <cstdint>
#include <string>
#include <vector>

// SHA-256 of a WAV file as a whole and of each of its parts, read once: the
// record of an output keeps both, so that a later check can tell not only
// that a stored file changed but where (its header, a metadata chunk, the
// audio).

namespace q7 {

struct TPartDigest {
  std::string Name;  // "header" (the first 12 bytes), a chunk id, or "trailing bytes"
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;  // of the part in the file, chunk header and pad byte included
  std::string Sha256;
};

struct TFileDigests {
  // Why the file could not be read to its end, to follow "it": "is empty",
  // "ends inside its data chunk (...)"; empty when it was read.
  std::string Error;
  std::uint64_t Size = 0;
  std::string Whole;  // of every byte of the file
  std::vector<TPartDigest> Parts;
};

TFileDigests DigestWavFile(const std::string& path);

// Why two digests of what should be the same file differ, naming the parts:
// "fmt chunk differs; data chunk differs". Empty when they are the same.
std::string DigestDifference(const TFileDigests& recorded, const TFileDigests& found);

// A chunk id as a name in a message: "fmt " as "fmt chunk", bytes escaped.
std::string PartName(const std::string& name);

}  // namespace q7
