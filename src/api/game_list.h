// The game list view: the advertiser's games in the page's four tabs, the game chosen to be
// shown alone, and a game's slot details from the web site.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/ui_state.h"
#include "login/app_games.h"

namespace quorvane::api {

struct WebGame {
  std::uint32_t uid = 0;
  std::string gamename;
  std::string ip;
  std::optional<login::AppGame> app;
  std::int64_t slotsTaken = 0, slotsTotal = 0;
  std::string map;
  std::string location;

  std::string Order() const;
};

struct WebGamelist {
  std::vector<WebGame> publicGames, autohost, others, unmoderated;
};

// The four lists for `games`, categorised and sorted; `appGames` is none when the game-info
// service's answer is not known.
WebGamelist BuildGamelist(const std::vector<lan::GameInfo>& games, const login::AppGames* appGames,
                          const tables::ThirdPartyBots& bots, const tables::ServerTables& tables);
Json ToJson(const WebGamelist& list);
// The name of the page's tab that lists `game` ("Public", "Tolva Autohost", "Others",
// "Unmoderated"); empty when it is in none.
std::string TabOf(const lan::GameInfo& game, const login::AppGames* appGames,
                  const tables::ThirdPartyBots& bots, const tables::ServerTables& tables);

ApiReply HandleGames(UiContext& ui, const Form& form);
ApiReply HandleShow(UiContext& ui, const Form& form);
ApiReply HandleGameInfo(UiContext& ui, const Form& form);

}  // namespace quorvane::api
