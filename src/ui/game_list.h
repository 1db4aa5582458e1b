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
  std::int64_t ID = 0;
  std::int64_t BotID = 0;
  std::string Location, Name, Map, Host;
  std::int64_t SlotsTaken = 0, SlotsTotal = 0;
  std::string Uptime;
};

struct WebGame {
  std::uint32_t UID = 0;
  std::string Gamename;
  std::string IP;
  std::optional<AppGame> App;
  std::int64_t SlotsTaken = 0, SlotsTotal = 0;
  std::string Map;
  std::string Location;

  std::string Order() const;
};

struct WebGamelist {
  std::vector<WebGame> Public, Autohost, Others, Unmoderated;
};

// Name -> record; a later record of the same name wins. None when the service cannot be read
// or answers anything but an array of game objects.
std::optional<std::map<std::string, AppGame>> getAppGames(const UiContext& ui);

// The four lists for `games`, categorised and sorted.
WebGamelist BuildGamelist(const std::vector<lan::GameInfo>& games,
                          const std::optional<std::map<std::string, AppGame>>& appGames,
                          const tables::ThirdPartyBots& bots);
Json ToJson(const WebGamelist& list);

ApiReply handleGames(UiContext& ui, const Form& form);
ApiReply handleShow(UiContext& ui, const Form& form);
ApiReply handleGameInfo(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
