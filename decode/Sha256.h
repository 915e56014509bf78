#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// A running SHA-256 digest over bytes handed in pieces; allocates only when
// made. The digest comes from the system's library (libcrypto, or BCrypt on
// Windows), one source per system.

namespace q7 {

class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  // Lower-case hex of the digest of everything so far; ends the digest. Empty
  // on a failure: never a valid digest, so a failure cannot pass as a match.
  std::string HexDigest();

 private:
  [[maybe_unused]] void* FProvider = nullptr;  // BCrypt's algorithm provider; none with libcrypto
  void* FHash = nullptr;      // the library's running digest
  bool FFailed = false;
};

// Lower-case hex of a digest's bytes.
std::string DigestHex(std::span<const unsigned char> digest);

// The digest of the bytes in one piece, for tests and small bodies.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace q7
