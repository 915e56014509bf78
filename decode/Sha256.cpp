#include "Sha256.h"

#include <openssl/evp.h>

#include <array>

namespace q7 {

TSha256::TSha256() : FContext(EVP_MD_CTX_new()) {
  FFailed = FContext == nullptr || EVP_DigestInit_ex(FContext, EVP_sha256(), nullptr) != 1;
}

TSha256::~TSha256() { EVP_MD_CTX_free(FContext); }

void TSha256::Update(const std::span<const std::uint8_t> bytes) {
  if (!FFailed && !bytes.empty())
    FFailed = EVP_DigestUpdate(FContext, bytes.data(), bytes.size()) != 1;
}

std::string TSha256::HexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // An empty text is never a valid digest, so a failure cannot pass as a match.
  if (FFailed || EVP_DigestFinal_ex(FContext, digest.data(), &length) != 1) return {};
  FFailed = true;
  return DigestHex(std::span<const unsigned char>(digest.data(), length));
}

}  // namespace q7
