// The /games answer, built once.
#include "api/games_reply.h"

#include <fmt/format.h>

namespace quorvane::api {
namespace {

// FNV-1a: a tag of the content, so that an answer built again unchanged keeps its tag.
std::uint64_t ContentHash(const std::string& body) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : body) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::shared_ptr<const GamesReply::Built> GamesReply::For(
    const Key& key, const std::function<std::string()>& build) {
  std::lock_guard lock(mu_);
  if (key_ && *key_ == key && built_) return built_;
  std::string body = build();
  std::string etag = fmt::format("\"{:016x}\"", ContentHash(body));
  built_ = std::make_shared<const Built>(Built{std::move(body), std::move(etag)});
  key_ = key;
  return built_;
}

}  // namespace quorvane::api
