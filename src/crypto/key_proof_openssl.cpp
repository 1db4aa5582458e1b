// HMAC-SHA256 through OpenSSL.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane {

bool HmacSha256(std::string_view key, std::string_view message,
                std::span<std::uint8_t, 32> digest) {
  unsigned int length = 0;
  auto* done = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                    reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                    digest.data(), &length);
  // HMAC returns null when it fails. The length must also match, so that success means all 32
  // bytes of the caller's span were written.
  return done != nullptr && length == digest.size();
}

}  // namespace quorvane
