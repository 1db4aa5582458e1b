// MD5 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "base/hex.h"
#include "crypto/md5.h"

namespace quorvane {

struct Md5::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  // Must stay declared after `ctx`: members are initialised in order, and this one uses the
  // context.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
};

Md5::Md5() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr can only delete a State whose full type is known.
Md5::~Md5() = default;

bool Md5::Update(std::span<const std::uint8_t> data) {
  // A failure sticks: later data is not hashed, and Finish then gives none.
  state_->ok = state_->ok && EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()) == 1;
  return state_->ok;
}

std::optional<std::string> Md5::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), digest, &len) != 1) return std::nullopt;
  return EncodeHexLower(std::span<const std::uint8_t>(digest, len));
}

}  // namespace quorvane
