/*
 * Encodes bytes as padded base64 and decodes it back, accepting only the one text the encoder
 * itself would write for those bytes. Decoding rebuilds each group of four characters into 24 bits
 * and keeps the bytes its padding leaves. It then encodes the result again and compares it with
 * the text, which rejects stray low bits and misplaced padding in a single check.
 */
#include "Base64.h"

#include <algorithm>
#include <cstdint>

namespace q7 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position of c in the alphabet is its 6-bit value; any character outside the alphabet, '='
// included, gives -1.
int ValueOf(const char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string Base64(const std::string_view bytes) {
  std::string text;
  // Four characters for every started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    for (std::size_t k = 0; k < 4; ++k)
      text.push_back(k <= n ? kAlphabet[group >> (18 - 6 * k) & 63] : '=');
  }
  return text;
}

std::optional<std::string> FromBase64(const std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    std::size_t pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' counts as padding only in the third or fourth place of the last group; shifting in
      // zero bits keeps the real bytes at the top of the group.
      if (c == '=' && last && k >= 2) {
        ++pads;
        group <<= 6;
        continue;
      }
      const int value = ValueOf(c);
      // A real character after padding, as in "A=A=", fails here.
      if (value < 0 || pads != 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Two pads leave one byte and one pad leaves two.
    for (std::size_t k = 0; k < 3 - pads; ++k)
      bytes.push_back(static_cast<char>(group >> (16 - 8 * k) & 0xFF));
  }
  // Unused bits set, or padding in odd places, make a second text for the same bytes.
  if (Base64(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace q7
