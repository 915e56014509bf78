#include "Sha256.h"

// What the two digest backends share: the text form and the one-piece digest.

namespace q7 {

std::string DigestHex(const std::span<const unsigned char> digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

std::string Sha256Hex(const std::span<const std::uint8_t> bytes) {
  TSha256 digest;
  digest.Update(bytes);
  return digest.HexDigest();
}

}  // namespace q7
