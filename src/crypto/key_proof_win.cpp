// HMAC-SHA256 through Windows' BCrypt.
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane {

bool HmacSha256(std::string_view key, std::string_view message,
                std::span<std::uint8_t, 32> digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // The HMAC flag lets BCryptCreateHash take a key; without it the provider computes plain
  // SHA-256.
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0) {
    return false;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  // BCrypt's input parameters are pointers to non-const, hence the cast.
  auto bytes = [](std::string_view s) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
  };
  // The chain stops at the first call that fails. If that is the creation, `hash` is still null
  // and there is nothing to destroy.
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, bytes(key),
                             static_cast<ULONG>(key.size()), 0) == 0 &&
            BCryptHashData(hash, bytes(message), static_cast<ULONG>(message.size()), 0) == 0 &&
            BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
  // The hash goes before the provider it was created from.
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

}  // namespace quorvane
