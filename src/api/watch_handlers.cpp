/*
 * Adds, removes and lists the player's watches, and words the notice for a game that matched one.
 * A change is made on a copy of the settings, which Keep writes and then applies to the session.
 * Success is answered with the whole list.
 */
#include "api/watch_handlers.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/config_handlers.h"
#include "base/text.h"

namespace quorvane::api {

using login::WatchedGame;
using settings::Config;
using settings::kMaxWatchBytes;
using settings::kMaxWatches;
using settings::WatchPattern;
namespace {

ApiReply WatchList(const Config& config) { return RespondJSON(Json{{"watches", config.watches}}); }

// The watches changed in the settings: kept for the next start, and watched from now on.
ApiReply Keep(UiContext& ui, const Config& config) {
  // The write comes first: if it fails, the session goes on with the watches it had.
  if (auto written = ui.settings.Write(config); !written) {
    return ErrorResponse("The watch could not be saved: " + written.error().message + ".");
  }
  ui.settingsNotice.Clear();
  ui.session.ApplyConfig(config);
  return WatchList(config);
}

// Compares whole watches, ignoring case: "DOTA" equals "dota" but not "dota 2".
auto SameWatch(const std::string& watch) {
  return [lower = LowerUnicode(watch)](const std::string& w) { return LowerUnicode(w) == lower; };
}

}  // namespace

ApiReply HandleWatch(UiContext& ui, const Form& form) {
  auto watch = WatchPattern(FormValue(form, "pattern"));
  if (!watch) {
    return ErrorResponse(fmt::format(
        "A watch is a map or a word of a game's name, of at most {} characters.", kMaxWatchBytes));
  }
  Config config = ReadSettings(ui);
  // Checked before the limit, so repeating a kept watch succeeds even when the list is full, and
  // the first spelling stays.
  if (std::any_of(config.watches.begin(), config.watches.end(), SameWatch(*watch))) {
    return WatchList(config);
  }
  if (config.watches.size() >= kMaxWatches) {
    return ErrorResponse(
        fmt::format("At most {} watches are kept: remove one first.", kMaxWatches));
  }
  config.watches.push_back(*watch);
  return Keep(ui, config);
}

ApiReply HandleUnwatch(UiContext& ui, const Form& form) {
  Config config = ReadSettings(ui);
  auto removed = std::erase_if(config.watches, SameWatch(FormValue(form, "pattern")));
  // Nothing matched, so the file is not rewritten.
  if (removed == 0) return WatchList(config);
  return Keep(ui, config);
}

ApiReply HandleWatches(UiContext& ui, const Form&) { return WatchList(ReadSettings(ui)); }

WatchWords WatchNotice(const WatchedGame& game, const std::string& tab) {
  // With the map "Island Defense", the watch "island" is titled by the map, while "#7" is titled
  // by itself.
  bool inMap = LowerUnicode(game.map).find(LowerUnicode(game.watch)) != std::string::npos;
  std::string what = inMap ? game.map : game.watch;
  std::string body = fmt::format("{}, {}/{}", game.gamename, game.slotsTaken, game.slotsTotal);
  if (!tab.empty()) body += " \u2014 " + tab;
  return WatchWords{what + " is hosted", body};
}

}  // namespace quorvane::api
