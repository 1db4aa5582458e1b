// The relayed games' live status.
#include "ui/sessions.h"

namespace quorvane::ui {
namespace {

// Turns the counters of the relayed games into what the page shows, and into the question to ask
// before closing. Both HandleSessions and CloseQuestion take a new list from the login session at
// each call, so nothing is kept here. A duration that is not known is written as null, which the
// page can tell from a measured 0.
Json Milliseconds(const std::optional<Duration>& d) { return d ? Json(d->count()) : Json(nullptr); }

}  // namespace

Json ToJson(const session::Connection::Counters& g) {
  // Whole seconds since the clock's epoch, cut and not rounded: 1999 ms gives 1.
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
              {"reason", g.reason}};
}

ApiReply HandleSessions(UiContext& ui, const Form&) {
  // Made an array at once, since a Json left without items would be written as null and not as [].
  Json list = Json::array();
  for (const auto& game : ui.session.Sessions()) list.push_back(ToJson(game));
  return RespondJSON(list);
}

std::string CloseQuestion(LoginSession& session) {
  for (const auto& game : session.Sessions()) {
    // The list still holds games that ended within the last minute, so its being non-empty is not
    // enough.
    if (game.state != "ended") {
      return "A game is being played through Quorvane. Closing Quorvane ends it.";
    }
  }
  return "";
}

}  // namespace quorvane::ui
