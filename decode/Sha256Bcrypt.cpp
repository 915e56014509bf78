#include "Sha256.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>

// SHA-256 from the system's cryptography library (bcrypt.dll): no third-party
// library to ship beside the exe.

namespace q7 {

namespace {

bool Succeeded(const NTSTATUS status) { return status >= 0; }

}  // namespace

TSha256::TSha256() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  FFailed = !Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
  FProvider = algorithm;
  if (!FFailed) FFailed = !Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  FHash = hash;
}

TSha256::~TSha256() {
  if (FHash != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(FHash));
  if (FProvider != nullptr) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(FProvider), 0);
}

void TSha256::Update(std::span<const std::uint8_t> bytes) {
  // The system takes at most 4 GiB - 1 bytes a call.
  while (!FFailed && !bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1U << 30);
    FFailed = !Succeeded(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(FHash),
                                        const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0));
    bytes = bytes.subspan(n);
  }
}

std::string TSha256::HexDigest() {
  std::array<unsigned char, 32> digest{};
  if (FFailed || !Succeeded(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(FHash), digest.data(),
                                             static_cast<ULONG>(digest.size()), 0)))
    return {};
  FFailed = true;
  return DigestHex(digest);
}

}  // namespace q7
