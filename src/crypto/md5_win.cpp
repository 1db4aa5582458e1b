// MD5 through Windows' BCrypt.
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <array>

#include "base/hex.h"
#include "crypto/md5.h"

namespace quorvane {

struct Md5::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  State() {
    // When the provider cannot be opened, no hash is created and both handles stay null.
    ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) == 0 &&
         BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  }
  // Also cleans up after a constructor that got only half way, so each handle is checked. The hash
  // is destroyed before its provider is closed.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Md5::Md5() : state_(std::make_unique<State>()) {}
Md5::~Md5() = default;

bool Md5::Update(std::span<const std::uint8_t> data) {
  // Once a call has failed, `ok` stays false and further data is skipped, so Finish cannot return
  // the digest of a text with a gap.
  state_->ok = state_->ok && BCryptHashData(state_->hash, const_cast<PUCHAR>(data.data()),
                                            static_cast<ULONG>(data.size()), 0) == 0;
  return state_->ok;
}

std::optional<std::string> Md5::Finish() {
  std::array<std::uint8_t, 16> digest{};
  if (!state_->ok || BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0) != 0) {
    return std::nullopt;
  }
  return EncodeHexLower(digest);
}

}  // namespace quorvane
