// What the game-info service says of the hosting bots' games: fetched once a poll cycle with the
// game lists, however many pages are open, and the last good answer kept for the page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane::login {

// One game as the game-info service describes it.
struct AppGame {
  std::int64_t id = 0;
  std::int64_t botId = 0;
  std::string location, name, map, host;
  std::int64_t slotsTaken = 0, slotsTotal = 0;
  std::string uptime;
};

// Name -> record; a later record of the same name wins.
using AppGames = std::map<std::string, AppGame>;

// The service's answer read; none when it is anything but an array of game objects (null reads
// as no games).
std::optional<AppGames> ParseAppGames(const std::string& body);

// The last good answer; safe from any thread.
class AppGamesCache {
 public:
  // Keeps what `body` says, unless it cannot be read: then the last good answer stays, and the
  // answer is false.
  bool Update(const std::string& body);
  // None before the first good answer.
  std::shared_ptr<const AppGames> Last() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const AppGames> last_;
};

}  // namespace quorvane::login
