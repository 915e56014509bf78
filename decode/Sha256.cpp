/*
 * Computes SHA-256 through OpenSSL's EVP interface, with the context held behind an opaque
 * pointer. A failure in setup or in any update sets FFailed; after that, updates are skipped and
 * HexDigest returns an empty string.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <array>

namespace q7 {

namespace {

EVP_MD_CTX* Context(void* const hash) { return static_cast<EVP_MD_CTX*>(hash); }

}  // namespace

TSha256::TSha256() : FHash(EVP_MD_CTX_new()) {
  FFailed = FHash == nullptr || EVP_DigestInit_ex(Context(FHash), EVP_sha256(), nullptr) != 1;
}

TSha256::~TSha256() { EVP_MD_CTX_free(Context(FHash)); }

void TSha256::Update(const std::span<const std::uint8_t> bytes) {
  if (!FFailed && !bytes.empty())
    FFailed = EVP_DigestUpdate(Context(FHash), bytes.data(), bytes.size()) != 1;
}

std::string TSha256::HexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (FFailed || EVP_DigestFinal_ex(Context(FHash), digest.data(), &length) != 1) return {};
  // Finalising ends the digest, so any further call returns empty.
  FFailed = true;
  return DigestHex(std::span<const unsigned char>(digest.data(), length));
}

}  // namespace q7
