// The game-info service's answer.
#include "login/app_games.h"

#include "json/json_reader.h"
#include "service/reply_limits.h"

namespace quorvane::login {

using json::JsonReader;
namespace {

// One member of a game as read: its value stays unless a later member of the same name comes
// (the last one counts, as for any JSON object); a null is as if it were not there.
class GameReader {
 public:
  explicit GameReader(JsonReader& r) : r_(r) {}

  // A member of the game, or false on bad JSON.
  bool Member(std::string_view key, AppGame& g) {
    if (key == "id") return integer(g.id, 0);
    if (key == "bot_id") return integer(g.botId, 1);
    if (key == "slots_taken") return integer(g.slotsTaken, 2);
    if (key == "slots_total") return integer(g.slotsTotal, 3);
    if (key == "location") return text(g.location, 4);
    if (key == "name") return text(g.name, 5);
    if (key == "map") return text(g.map, 6);
    if (key == "host") return text(g.host, 7);
    if (key == "uptime") return text(g.uptime, 8);
    return r_.Skip();
  }
  // Every member had the type it must have.
  bool Sound() const { return bad_ == 0; }

 private:
  template <typename T>
  bool member(T& field, int bit, JsonReader::Kind kind, bool (JsonReader::*read)(T&)) {
    auto k = r_.Peek();
    bad_ &= ~(1u << bit);
    if (k == JsonReader::Kind::kNull) {
      field = T{};
      return r_.Null();
    }
    if (k == kind && (r_.*read)(field)) return true;
    bad_ |= 1u << bit;
    // A number that is no int64 has been read past; a value of another type is skipped.
    return k == kind ? !r_.Failed() : r_.Skip();
  }
  bool integer(std::int64_t& field, int bit) {
    return member(field, bit, JsonReader::Kind::kNumber, &JsonReader::Int64);
  }
  bool text(std::string& field, int bit) {
    return member(field, bit, JsonReader::Kind::kString, &JsonReader::String);
  }

  JsonReader& r_;
  unsigned bad_ = 0;  // a bit per member whose last value had the wrong type
};

// One element of the array: a game object (null reads as an empty game); none when it is
// anything else or its members are not what they must be.
std::optional<AppGame> ReadAppGame(JsonReader& r) {
  AppGame g;
  if (r.Peek() == JsonReader::Kind::kNull) return r.Null() ? std::optional(g) : std::nullopt;
  if (r.Peek() != JsonReader::Kind::kObject || !r.BeginObject()) return std::nullopt;
  GameReader game(r);
  std::string_view key;
  while (r.NextMember(key)) {
    if (!game.Member(key, g)) return std::nullopt;
  }
  if (r.Failed() || !game.Sound()) return std::nullopt;
  return g;
}

}  // namespace

std::optional<AppGames> ParseAppGames(const std::string& body) {
  JsonReader r(body);
  if (r.Peek() == JsonReader::Kind::kNull) {
    return r.Null() && r.Finished() ? std::optional(AppGames{}) : std::nullopt;
  }
  if (r.Peek() != JsonReader::Kind::kArray || !r.BeginArray()) return std::nullopt;
  AppGames table;
  size_t read = 0;
  while (r.NextElement()) {
    // Past the limit, records are only checked: they cost no memory.
    if (read++ >= service::kMaxRecordsPerCycle) {
      if (!r.Skip()) return std::nullopt;
      continue;
    }
    auto game = ReadAppGame(r);
    if (!game) return std::nullopt;
    table[game->name] = std::move(*game);
  }
  if (!r.Finished()) return std::nullopt;
  return table;
}

bool AppGamesCache::Update(const std::string& body) {
  auto parsed = ParseAppGames(body);
  if (!parsed) return false;
  auto table = std::make_shared<const AppGames>(std::move(*parsed));
  std::lock_guard lock(mu_);
  last_ = std::move(table);
  return true;
}

std::shared_ptr<const AppGames> AppGamesCache::Last() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace quorvane::login
