// "/watch", "/unwatch" and "/watches": the maps and words of game names the player watches for,
// kept in the settings file.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"
#include "login/game_watches.h"

namespace quorvane::api {

ApiReply HandleWatch(UiContext& ui, const Form& form);
ApiReply HandleUnwatch(UiContext& ui, const Form& form);
ApiReply HandleWatches(UiContext& ui, const Form& form);

// What the player is told of a watched game listed in `tab`: "Island Defense is hosted", then
// "Island Defense #7, 3/10 — Public" (the map's name where the watch is in it, else the watch).
struct WatchWords {
  std::string title;
  std::string body;
};
WatchWords WatchNotice(const login::WatchedGame& game, const std::string& tab);

}  // namespace quorvane::api
