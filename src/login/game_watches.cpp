/*
 * Matches listed games against the player's watches and picks out the new ones. SetWatches and
 * Listed both rebuild `current_` through matching, which reads the old `current_` before it is
 * replaced, and both record the keys in `told_`; only Listed reports those not yet there. Nothing
 * here locks, so calls must not overlap.
 */
#include "login/game_watches.h"

#include <algorithm>

#include "base/text.h"

namespace quorvane::login {
namespace {

std::string KeyOf(const std::string& gamename, Ipv4 host) {
  return gamename + '\n' + host.ToString();
}

}  // namespace

std::vector<WatchedGame> GameWatches::matching(const std::vector<lan::GameInfo>& games,
                                               std::int64_t now) const {
  std::map<std::string, std::int64_t> since;
  // Only the previous matches are looked up: a game missing from one listing comes back with a new
  // `since`, yet is not reported again while `told_` holds its key.
  for (const auto& w : current_) since.emplace(KeyOf(w.gamename, w.host), w.since);
  std::vector<WatchedGame> found;
  for (const auto& game : games) {
    std::string name = LowerUnicode(game.gamename), map = LowerUnicode(game.map);
    for (const auto& [typed, lower] : watches_) {
      if (name.find(lower) == std::string::npos && map.find(lower) == std::string::npos) continue;
      auto known = since.find(KeyOf(game.gamename, game.remoteAddr));
      found.push_back(WatchedGame{game.uid, game.gamename, game.map, typed,
                                  known == since.end() ? now : known->second, game.slotsTaken,
                                  game.slotsTotal, game.remoteAddr});
      break;
    }
  }
  return found;
}

void GameWatches::remember(const std::string& key) {
  if (!told_.insert(key).second) return;
  toldOrder_.push_back(key);
  // A key seen again keeps its old place in the queue, so the one forgotten is the earliest first
  // told, even if still listed.
  if (toldOrder_.size() > kMaxTold) {
    told_.erase(toldOrder_.front());
    toldOrder_.pop_front();
  }
}

void GameWatches::SetWatches(std::vector<std::string> watches,
                             const std::vector<lan::GameInfo>& listed, std::int64_t now) {
  watches_.clear();
  for (auto& watch : watches) {
    std::string lower = LowerUnicode(watch);
    // An empty watch would be found in every name, so it is dropped.
    if (!lower.empty()) watches_.emplace_back(std::move(watch), std::move(lower));
  }
  current_ = matching(listed, now);
  for (const auto& game : current_) remember(KeyOf(game.gamename, game.host));
}

std::vector<WatchedGame> GameWatches::Listed(const std::vector<lan::GameInfo>& games,
                                             std::int64_t now) {
  current_ = matching(games, now);
  std::vector<WatchedGame> fresh;
  for (const auto& game : current_) {
    std::string key = KeyOf(game.gamename, game.host);
    if (told_.count(key) == 0) fresh.push_back(game);
    // Remembered inside the loop, so a name and host listed twice in one call is reported once.
    remember(key);
  }
  return fresh;
}

}  // namespace quorvane::login
