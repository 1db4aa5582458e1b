// The relayed games' live status.
#include "api/sessions.h"

namespace quorvane::api {

using login::LoginSession;
namespace {

Json Milliseconds(const std::optional<Duration>& d) { return d ? Json(d->count()) : Json(nullptr); }

// The last few minutes of the host link, for the page's chart: [ms ago, round trip ms] pairs,
// oldest first, and [from ms ago, to ms ago or null while it lasts] for each outage.
Json LinkHistory(const session::Connection::Counters& g) {
  Json roundTrips = Json::array(), outages = Json::array();
  for (const auto& p : g.roundTrips) roundTrips.push_back({p.ago.count(), p.roundTrip.count()});
  for (const auto& o : g.outages) outages.push_back({o.fromAgo.count(), Milliseconds(o.toAgo)});
  return Json{{"round_trips", roundTrips}, {"outages", outages}};
}

}  // namespace

Json ToJson(const session::Connection::Counters& g) {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(g.since.time_since_epoch());
  return Json{{"game", g.gamename},
              {"host", g.hostAddress.ToString()},
              {"port", g.hostPort},
              {"since", since.count()},
              {"state", g.state},
              {"protected", g.gproxy},
              {"empty_actions_granted", g.emptyActionsGranted},
              {"empty_actions_used", g.emptyActionsUsed},
              {"reconnections", g.reconnections},
              {"reconnect_ms_left", Milliseconds(g.reconnectTimeLeft)},
              {"buffered_frames", g.buffered},
              {"frames_to_host", g.totalLocalPackets},
              {"frames_from_host", g.totalRemotePackets},
              {"round_trip_ms", Milliseconds(g.roundTrip)},
              {"silent_ms", Milliseconds(g.silentFor)},
              {"link", LinkHistory(g)},
              {"reason", g.reason}};
}

ApiReply HandleSessions(UiContext& ui, const Form&) {
  Json list = Json::array();
  for (const auto& game : ui.session.Sessions()) list.push_back(ToJson(game));
  return RespondJSON(list);
}

std::string CloseQuestion(LoginSession& session) {
  for (const auto& game : session.Sessions()) {
    if (game.state != "ended") {
      return "A game is being played through Quorvane. Closing Quorvane ends it.";
    }
  }
  return "";
}

}  // namespace quorvane::api
