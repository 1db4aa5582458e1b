// The /games answer, built once for each change of what it shows and handed to every page that
// polls as the same bytes, with a tag of its content: a page that already has it gets a 304.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "login/app_games.h"
#include "login/login_session.h"

namespace quorvane::api {

class GamesReply {
 public:
  // What the answer is made of. The details are held, not only named, so that an answer is
  // never taken for that of later details at the same address.
  struct Key {
    login::LoginSession::GamesVersion games;
    std::shared_ptr<const login::AppGames> details;
    bool botsLoaded = false;
    bool operator==(const Key& other) const {
      return games == other.games && details == other.details && botsLoaded == other.botsLoaded;
    }
  };
  struct Built {
    std::string body;  // JSON
    std::string etag;  // a quoted tag of the body
  };

  // The answer for `key`: the one built last when the key is the same, else `build`'s, once
  // however many pages ask at the same time.
  std::shared_ptr<const Built> For(const Key& key, const std::function<std::string()>& build);

 private:
  std::mutex mu_;
  std::optional<Key> key_;              // under mu_
  std::shared_ptr<const Built> built_;  // under mu_
};

}  // namespace quorvane::api
