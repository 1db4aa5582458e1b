// The game list view.
#include "ui/game_list.h"

#include <algorithm>
#include <ctime>

#include "platform/text.h"
#include "service/reply_limits.h"
#include "tables/server_tables.h"
#include "ui/json_fields.h"

namespace quorvane::ui {
namespace {

using nlohmann::json;

// Joins two sources by game name: the games the session advertises and the records of the
// game-info service. handleGames asks the session first, then fetches the records; BuildGamelist
// pairs them, has Categorise pick each game's tab, and sorts. The ToJson overloads then shape the
// reply. handleShow and handleGameInfo stand apart: one passes the chosen game's number to the
// session, the other relays a game's slots as HTML from the web endpoint.
constexpr std::int64_t kFirstPublicBot = 100;

std::optional<AppGame> ParseAppGame(const json& o) {
  AppGame g;
  // A null item is accepted as a record of defaults, so getAppGames files it under the empty name.
  if (o.is_null()) return g;
  if (!o.is_object()) return std::nullopt;
  // One field with an error rejects the record, and with it the whole table in getAppGames.
  for (auto error :
       {ReadInt64(o, "id", g.ID), ReadInt64(o, "bot_id", g.BotID),
        ReadString(o, "location", g.Location), ReadString(o, "name", g.Name),
        ReadString(o, "map", g.Map), ReadString(o, "host", g.Host),
        ReadInt64(o, "slots_taken", g.SlotsTaken), ReadInt64(o, "slots_total", g.SlotsTotal),
        ReadString(o, "uptime", g.Uptime)}) {
    if (error) return std::nullopt;
  }
  return g;
}

Json ToJson(const AppGame& g) {
  return Json{{"id", g.ID},
              {"bot_id", g.BotID},
              {"location", g.Location},
              {"name", g.Name},
              {"map", g.Map},
              {"host", g.Host},
              {"slots_taken", g.SlotsTaken},
              {"slots_total", g.SlotsTotal},
              {"uptime", g.Uptime}};
}

Json ToJson(const WebGame& w) {
  return Json{{"uid", w.UID},
              {"gamename", w.Gamename},
              {"ip", w.IP},
              {"app_game", w.App ? ToJson(*w.App) : Json(nullptr)},
              {"slots_taken", w.SlotsTaken},
              {"slots_total", w.SlotsTotal},
              {"map", w.Map},
              {"location", w.Location}};
}

Json ToJson(const std::vector<WebGame>& rows) {
  Json out = Json::array();
  for (const auto& w : rows) out.push_back(ToJson(w));
  return out;
}

// The tab a row belongs to by the first rule that applies, or none.
std::vector<WebGame>* Categorise(WebGamelist& list, WebGame& w, const lan::GameInfo& g,
                                 const tables::ThirdPartyBots& bots) {
  // A service record settles the tab before any address is looked up: bot 99 goes to Autohost, bot
  // 100 to Public. Location stays empty here, as the record carries its own.
  if (w.App) return w.App->BotID < kFirstPublicBot ? &list.Autohost : &list.Public;
  auto location = tables::TolvaMap().find(w.IP);
  // An address listed with an empty place is treated as unlisted and goes on to the later rules.
  if (location != tables::TolvaMap().end() && !location->second.empty()) {
    w.Location = location->second;
    // In Montreal the Extra text decides, in any letter case: "Hosting by Ann" gives Public, while
    // an empty text gives Autohost.
    bool montrealAutohost =
        w.Location == "Montreal" && LowerAscii(g.Extra).find("hosting") == std::string::npos;
    return montrealAutohost ? &list.Autohost : &list.Public;
  }
  std::string bot = bots.GetThirdPartyBot(w.IP);
  if (!bot.empty()) {
    w.Location = bot;
    // This match is case-sensitive, unlike the one above.
    return bot.find("MMH") != std::string::npos ? &list.Public : &list.Others;
  }
  if (!g.Extra.empty()) {
    w.Location = g.Extra;
    return &list.Unmoderated;
  }
  // With no record, no known address and an empty Extra text, the game appears in no tab.
  return nullptr;
}

}  // namespace

// A text key for sorting, whose first letter forms the groups: a game of bot 105 gives
// "a-105-Name" and comes before "y-Name" (a bot below 100), which comes before "z-Montreal-Name"
// (no record). Within a group, the rest of the key decides.
std::string WebGame::Order() const {
  if (!App) return "z-" + Location + "-" + Gamename;
  if (App->BotID < kFirstPublicBot) return "y-" + Gamename;
  return "a-" + std::to_string(App->BotID) + "-" + Gamename;
}

std::optional<std::map<std::string, AppGame>> getAppGames(const UiContext& ui) {
  auto response = ui.http.Get(service::Url(ui.endpoints.gameinfo, service::paths::kAllGames),
                              service::kMaxListBytes);
  if (!response) return std::nullopt;
  auto body = service::ParseBoundedJson(response->body, service::kMaxRecordsPerCycle).value;
  // A null answer is an empty table, not a failure; BuildGamelist leaves every game without a
  // record in both cases.
  if (body.is_null()) return std::map<std::string, AppGame>{};
  if (body.is_discarded() || !body.is_array()) return std::nullopt;
  std::map<std::string, AppGame> table;
  for (const json& item : body) {
    auto game = ParseAppGame(item);
    if (!game) return std::nullopt;
    // The move is only carried out by the assignment, after the map has made its own copy of the
    // name as the key.
    table[game->Name] = std::move(*game);
  }
  return table;
}

WebGamelist BuildGamelist(const std::vector<lan::GameInfo>& games,
                          const std::optional<std::map<std::string, AppGame>>& appGames,
                          const tables::ThirdPartyBots& bots) {
  WebGamelist list;
  for (const lan::GameInfo& g : games) {
    WebGame w{g.UID, g.Gamename, g.RemoteAddr.ToString(), std::nullopt, g.SlotsTaken, g.SlotsTotal,
              g.Map, ""};
    if (appGames) {
      auto it = appGames->find(g.Gamename);
      if (it != appGames->end()) w.App = it->second;
    }
    // Categorise may write Location into `w`, so the row is moved into its tab only afterwards.
    if (auto* tab = Categorise(list, w, g, bots)) tab->push_back(std::move(w));
  }
  // Only these two tabs are sorted; the others keep the order in which the session listed the
  // games.
  for (auto* tab : {&list.Public, &list.Autohost}) {
    std::sort(tab->begin(), tab->end(),
              [](const WebGame& a, const WebGame& b) { return a.Order() < b.Order(); });
  }
  return list;
}

Json ToJson(const WebGamelist& list) {
  return Json{{"publicGames", ToJson(list.Public)},
              {"autohostGames", ToJson(list.Autohost)},
              {"otherGames", ToJson(list.Others)},
              {"unmoderatedGames", ToJson(list.Unmoderated)}};
}

ApiReply handleGames(UiContext& ui, const Form&) {
  auto games = ui.session.ListGames();
  // Before a login the page gets four empty lists, and the service is not asked.
  if (!games) return RespondJSON(ToJson(WebGamelist{}));
  // When this fetch fails the games are still shown, sorted into tabs by address and Extra text
  // alone.
  auto appGames = getAppGames(ui);
  return RespondJSON(ToJson(BuildGamelist(*games, appGames, ui.bots)));
}

ApiReply handleShow(UiContext& ui, const Form& form) {
  std::string text = FormValue(form, "uid");
  std::string_view digits = text;
  // "+7" and "7" both choose game 7; text that does not parse becomes 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t uid = ParseInteger<std::int64_t>(digits).value_or(0);
  ui.session.ShowOnly(static_cast<std::uint32_t>(uid));
  return ApiReply{};
}

ApiReply handleGameInfo(UiContext& ui, const Form& form) {
  // The id is escaped so that a value such as "5&time=1" stays one parameter. The time makes the
  // address change from second to second, so a cache that goes by address does not answer with
  // older slots.
  std::string url = service::Url(ui.endpoints.web, service::paths::kGameSlots) +
                    "?id=" + EscapeQueryValue(FormValue(form, "gameid")) +
                    "&time=" + std::to_string(std::time(nullptr));
  auto response = ui.http.Get(url, service::kMaxSlotsBytes);
  if (!response) return ErrorResponse("failed to load slots: " + response.error().message);
  // HTML from the network: it must never be taken for anything but HTML.
  return ApiReply{200,
                  "text/html; charset=utf-8",
                  std::move(response->body),
                  {{"X-Content-Type-Options", "nosniff"},
                   // Opened on its own, the fragment runs nothing and reaches nothing.
                   {"Content-Security-Policy", "sandbox"}}};
}

}  // namespace quorvane::ui
