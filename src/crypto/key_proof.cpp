/*
 * Turns a key, a purpose and a challenge into a hex proof by way of the system's HmacSha256, and
 * checks the shape of a challenge separately.
 */
#include "crypto/key_proof.h"

#include <array>
#include <cstdint>
#include <span>

#include "base/hex.h"

namespace quorvane {

// One implementation per system: the HMAC-SHA256 of `message` under `key`.
bool HmacSha256(std::string_view key, std::string_view message, std::span<std::uint8_t, 32> digest);

std::optional<std::string> KeyProof(std::string_view key, std::string_view purpose,
                                    std::string_view challenge) {
  std::string message;
  message.reserve(purpose.size() + 1 + challenge.size());
  // Without the line break, purpose "ab" with challenge "c" would give the same message as "a"
  // with "bc".
  message.append(purpose).append("\n").append(challenge);
  std::array<std::uint8_t, 32> digest{};
  if (!HmacSha256(key, message, digest)) return std::nullopt;
  return EncodeHexLower(digest);
}

bool IsChallenge(std::string_view challenge) {
  return challenge.size() >= 32 && challenge.size() <= 128 &&
         challenge.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace quorvane
