// The game-info service's answer.
#include "login/app_games.h"

#include "json/json_fields.h"
#include "service/reply_limits.h"

namespace quorvane::ui {
namespace {

using nlohmann::json;

std::optional<AppGame> ParseAppGame(const json& o) {
  AppGame g;
  if (o.is_null()) return g;
  if (!o.is_object()) return std::nullopt;
  for (auto error :
       {ReadInt64(o, "id", g.id), ReadInt64(o, "bot_id", g.botId),
        ReadString(o, "location", g.location), ReadString(o, "name", g.name),
        ReadString(o, "map", g.map), ReadString(o, "host", g.host),
        ReadInt64(o, "slots_taken", g.slotsTaken), ReadInt64(o, "slots_total", g.slotsTotal),
        ReadString(o, "uptime", g.uptime)}) {
    if (error) return std::nullopt;
  }
  return g;
}

}  // namespace

std::optional<AppGames> ParseAppGames(const std::string& body) {
  auto parsed = service::ParseBoundedJson(body, service::kMaxRecordsPerCycle).value;
  if (parsed.is_null()) return AppGames{};
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  AppGames table;
  for (const json& item : parsed) {
    auto game = ParseAppGame(item);
    if (!game) return std::nullopt;
    table[game->name] = std::move(*game);
  }
  return table;
}

void AppGamesCache::Update(const std::string& body) {
  auto parsed = ParseAppGames(body);
  if (!parsed) return;
  auto table = std::make_shared<const AppGames>(std::move(*parsed));
  std::lock_guard lock(mu_);
  last_ = std::move(table);
}

std::shared_ptr<const AppGames> AppGamesCache::Last() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace quorvane::ui
