// "/state", "/logout" and "/show-all".
#include "api/login_state.h"

#include "base/log.h"

namespace quorvane::api {

using login::LoginSession;
using login::LoginState;
using login::NetworkHealth;
namespace {

Json OrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// How the relayed games' links stand, in one line: a game whose host has gone silent says so
// here as on the live panel, within a poll of the client knowing.
Json RelayedGames(LoginSession& session) {
  for (const auto& game : session.Sessions()) {
    if (game.state == "reconnecting" || game.state == "leaving") {
      return Json{{"ok", false}, {"reason", game.reason}};
    }
  }
  return Json{{"ok", true}, {"reason", ""}};
}

// Each of the network's services: whether its last answer was good, since when, and why not.
Json Sources(const NetworkHealth& network) {
  Json sources = Json::object();
  for (const auto& [feed, health] : network.sources) {
    sources[std::string(feeds::FeedKey(feed))] = Json{{"ok", health.ok},
                                                      {"since", health.since},
                                                      {"reason", health.reason},
                                                      {"kept", health.keeping}};
  }
  return sources;
}

// The watched games listed now.
Json Watched(LoginSession& session) {
  Json list = Json::array();
  for (const auto& game : session.Watched()) {
    list.push_back(Json{
        {"uid", game.uid}, {"gamename", game.gamename}, {"map", game.map}, {"since", game.since}});
  }
  return list;
}

}  // namespace

ApiReply HandleState(UiContext& ui, const Form&) {
  LoginState state = ui.session.State();
  Json network = state.name ? Json{{"ok", state.network.ok},
                                   {"since", state.network.since},
                                   {"reason", state.network.reason},
                                   {"sources", Sources(state.network)}}
                            : Json(nullptr);
  return RespondJSON(Json{{"logged_in", state.name.has_value()},
                          {"name", OrNull(state.name)},
                          {"advertised", state.lan.advertised},
                          {"show_only", OrNull(state.lan.showOnly)},
                          {"show_only_gone", OrNull(state.lan.chosenGone)},
                          {"lan_hosting", state.lan.lanHosting},
                          {"network", network},
                          {"relayed", state.name ? RelayedGames(ui.session) : Json(nullptr)},
                          {"watched", Watched(ui.session)},
                          {"ended", state.ended}});
}

ApiReply HandleLogout(UiContext& ui, const Form&) {
  if (!ui.session.Logout()) return ErrorResponse("Error logging out: not logged in.");
  Log("[ui] logged out; the games are withdrawn");
  return SuccessResponse();
}

ApiReply HandleShowAll(UiContext& ui, const Form&) {
  ui.session.ShowAll();
  return SuccessResponse();
}

ApiReply HandleQuit(UiContext& ui, const Form&) {
  Log("[ui] asked to quit (quorvane --quit); withdrawing the games");
  ApiReply reply = SuccessResponse();
  reply.afterAnswer = ui.quit;  // the asker is told before the server stops
  return reply;
}

}  // namespace quorvane::api
