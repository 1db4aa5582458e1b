// The game list view: the advertiser's games in the page's four tabs, the game chosen to be
// shown alone, and a game's slot details from the web site.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

// One game as the game-info service describes it.
struct AppGame {
  std::int64_t id = 0;
  std::int64_t botId = 0;
  std::string location, name, map, host;
  std::int64_t slotsTaken = 0, slotsTotal = 0;
  std::string uptime;
};

struct WebGame {
  std::uint32_t uid = 0;
  std::string gamename;
  std::string ip;
  std::optional<AppGame> app;
  std::int64_t slotsTaken = 0, slotsTotal = 0;
  std::string map;
  std::string location;

  std::string Order() const;
};

struct WebGamelist {
  std::vector<WebGame> publicGames, autohost, others, unmoderated;
};

// Name -> record; a later record of the same name wins. None when the service cannot be read
// or answers anything but an array of game objects.
std::optional<std::map<std::string, AppGame>> GetAppGames(const UiContext& ui);

// The four lists for `games`, categorised and sorted.
WebGamelist BuildGamelist(const std::vector<lan::GameInfo>& games,
                          const std::optional<std::map<std::string, AppGame>>& appGames,
                          const tables::ThirdPartyBots& bots, const tables::ServerTables& tables);
Json ToJson(const WebGamelist& list);

ApiReply HandleGames(UiContext& ui, const Form& form);
ApiReply HandleShow(UiContext& ui, const Form& form);
ApiReply HandleGameInfo(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
