#include "api/servers.h"

namespace quorvane::api {

// Each server once, with its round trip in milliseconds (null: it did not answer) and when it
// was measured, in Unix seconds.
ApiReply HandleServers(UiContext& ui, const Form&) {
  auto steadyNow = ui.clock->Now();
  auto wallNow = ui.clock->WallNow();
  Json list = Json::array();
  for (const auto& trip : ui.session.ServerRoundTrips()) {
    auto measured = wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  steadyNow - trip.measured);
    auto unix = std::chrono::duration_cast<std::chrono::seconds>(measured.time_since_epoch());
    list.push_back(Json{{"ip", trip.ip.ToString()},
                        {"ping_ms", trip.time ? Json(trip.time->count()) : Json(nullptr)},
                        {"measured", unix.count()}});
  }
  return RespondJSON(list);
}

}  // namespace quorvane::api
