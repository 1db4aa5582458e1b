// The game list view.
#include "api/game_list.h"

#include <algorithm>

#include "base/text.h"
#include "json/json_fields.h"
#include "service/failure_words.h"
#include "tables/server_tables.h"

namespace quorvane::api {

using login::AppGame;
using login::AppGames;
namespace {

using nlohmann::json;

constexpr std::int64_t kFirstPublicBot = 100;

Json ToJson(const AppGame& g) {
  return Json{{"id", g.id},
              {"bot_id", g.botId},
              {"location", g.location},
              {"name", g.name},
              {"map", g.map},
              {"host", g.host},
              {"slots_taken", g.slotsTaken},
              {"slots_total", g.slotsTotal},
              {"uptime", g.uptime}};
}

Json ToJson(const WebGame& w) {
  return Json{{"uid", w.uid},
              {"gamename", w.gamename},
              {"ip", w.ip},
              {"app_game", w.app ? ToJson(*w.app) : Json(nullptr)},
              {"slots_taken", w.slotsTaken},
              {"slots_total", w.slotsTotal},
              {"map", w.map},
              {"location", w.location}};
}

Json ToJson(const std::vector<WebGame>& rows) {
  Json out = Json::array();
  for (const auto& w : rows) out.push_back(ToJson(w));
  return out;
}

// The tab a row belongs to by the first rule that applies, or none.
std::vector<WebGame>* Categorise(WebGamelist& list, WebGame& w, const lan::GameInfo& g,
                                 const tables::ThirdPartyBots& bots,
                                 const tables::ServerTables& tables) {
  const tables::ListRules& rules = tables.listRules;
  if (w.app) return w.app->botId < kFirstPublicBot ? &list.autohost : &list.publicGames;
  auto location = tables.tolvaMap.find(w.ip);
  if (location != tables.tolvaMap.end() && !location->second.empty()) {
    w.location = location->second;
    bool autohosted = w.location == rules.autohostLocation &&
                      LowerAscii(g.extra).find("hosting") == std::string::npos;
    return autohosted ? &list.autohost : &list.publicGames;
  }
  std::string bot = bots.GetThirdPartyBot(w.ip);
  if (!bot.empty()) {
    w.location = bot;
    return bot.find(rules.publicBotMark) != std::string::npos ? &list.publicGames : &list.others;
  }
  if (!g.extra.empty()) {
    w.location = g.extra;
    return &list.unmoderated;
  }
  return nullptr;
}

}  // namespace

std::string WebGame::Order() const {
  if (!app) return "z-" + location + "-" + gamename;
  if (app->botId < kFirstPublicBot) return "y-" + gamename;
  return "a-" + std::to_string(app->botId) + "-" + gamename;
}

WebGamelist BuildGamelist(const std::vector<lan::GameInfo>& games, const AppGames* appGames,
                          const tables::ThirdPartyBots& bots, const tables::ServerTables& tables) {
  WebGamelist list;
  for (const lan::GameInfo& g : games) {
    WebGame w{g.uid, g.gamename, g.remoteAddr.ToString(), std::nullopt, g.slotsTaken, g.slotsTotal,
              g.map, ""};
    if (appGames) {
      auto it = appGames->find(g.gamename);
      if (it != appGames->end()) w.app = it->second;
    }
    if (auto* tab = Categorise(list, w, g, bots, tables)) tab->push_back(std::move(w));
  }
  for (auto* tab : {&list.publicGames, &list.autohost}) {
    std::sort(tab->begin(), tab->end(),
              [](const WebGame& a, const WebGame& b) { return a.Order() < b.Order(); });
  }
  return list;
}

std::string TabOf(const lan::GameInfo& game, const AppGames* appGames,
                  const tables::ThirdPartyBots& bots, const tables::ServerTables& tables) {
  WebGamelist list = BuildGamelist({game}, appGames, bots, tables);
  if (!list.publicGames.empty()) return "Public";
  if (!list.autohost.empty()) return "Tolva Autohost";
  if (!list.others.empty()) return "Others";
  if (!list.unmoderated.empty()) return "Unmoderated";
  return "";
}

Json ToJson(const WebGamelist& list) {
  return Json{{"publicGames", ToJson(list.publicGames)},
              {"autohostGames", ToJson(list.autohost)},
              {"otherGames", ToJson(list.others)},
              {"unmoderatedGames", ToJson(list.unmoderated)}};
}

// Built once for each change of the games or their details, however many pages poll; a page
// that names the tag of the answer it has ("etag") gets a 304 while it is still the one.
ApiReply HandleGames(UiContext& ui, const Form& form) {
  auto shown = ui.session.GamesShown();
  if (!shown) return RespondJSON(ToJson(WebGamelist{}));
  // The game-info service's last good answer, fetched by the poller while pages ask for it:
  // never a request from here.
  ui.session.PageAsksForGames();
  GamesReply::Key key{*shown, ui.session.AppGames(), ui.bots.Loaded()};
  auto built = ui.gamesReply.For(key, [&] {
    auto games = ui.session.ListGames().value_or(std::vector<lan::GameInfo>{});
    return RespondJSON(ToJson(BuildGamelist(games, key.details.get(), ui.bots, ui.tables))).body;
  });
  if (FormValue(form, "etag") == built->etag) return ApiReply{.status = 304};
  return ApiReply{.contentType = "application/json",
                  .sharedBody = std::shared_ptr<const std::string>(built, &built->body),
                  .headers = {{"ETag", built->etag}}};
}

ApiReply HandleShow(UiContext& ui, const Form& form) {
  std::string text = FormValue(form, "uid");
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t uid = ParseInteger<std::int64_t>(digits).value_or(0);
  ui.session.ShowOnly(static_cast<std::uint32_t>(uid));
  return ApiReply{};
}

ApiReply HandleGameInfo(UiContext& ui, const Form& form) {
  service::Reply slots = ui.network.GameSlots(FormValue(form, "gameid"));
  if (!slots) {
    return ErrorResponse("failed to load slots: " +
                         service::FailureWordsForPlayer(slots.error(), "the web site"));
  }
  // HTML from the network: it must never be taken for anything but HTML.
  return ApiReply{.contentType = "text/html; charset=utf-8",
                  .body = std::move(*slots),
                  .headers = {{"X-Content-Type-Options", "nosniff"},
                              // Opened on its own, the fragment runs nothing and reaches nothing.
                              {"Content-Security-Policy", "sandbox"}}};
}

}  // namespace quorvane::api
