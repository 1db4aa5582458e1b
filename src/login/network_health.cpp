// The status line's words about the network.
#include "login/network_health.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::login {

using feeds::Feed;
using feeds::FeedHealth;

// Checks run from worst to mildest and the first that applies returns, so one reason is given
// while `sources` still carries every feed's health.
NetworkHealth Summarize(std::map<Feed, FeedHealth> sources, size_t waitingForBots) {
  NetworkHealth out{.sources = std::move(sources)};
  // Feeds already told keep their entry; without the fill, `at` below would throw for an absent
  // one.
  for (Feed feed : feeds::kFeeds) out.sources.try_emplace(feed);  // not asked yet: fine
  auto health = [&](Feed feed) { return out.sources.at(feed); };
  FeedHealth text = health(Feed::kTextList), json = health(Feed::kJsonList);
  out.since = std::max(text.since, json.since);
  auto trouble = [&](std::string reason, std::int64_t since) {
    out.ok = false;
    out.reason = std::move(reason);
    out.since = since;
    return out;
  };
  if (!text.ok && !json.ok)
    return trouble("The network cannot be reached \u2014 retrying", out.since);
  // At most one list has failed here. Its own `since` replaces the later of the two: text failing
  // since 100 with JSON good at 160 gives 100.
  for (const FeedHealth& list : {text, json}) {
    if (!list.ok) return trouble(list.reason, list.since);
  }
  FeedHealth bots = health(Feed::kBotList);
  // Held games are trouble even when the bot list is ok; its reason is added only when it failed.
  if (waitingForBots > 0) {
    std::string why = bots.ok ? "" : fmt::format(" ({})", bots.reason);
    return trouble(fmt::format("{} {} of unknown hosts {} for the third-party bot list{}",
                               waitingForBots, waitingForBots == 1 ? "game" : "games",
                               waitingForBots == 1 ? "waits" : "wait", why),
                   bots.since);
  }
  FeedHealth details = health(Feed::kGameInfo);
  if (!details.ok) return trouble(details.reason, details.since);
  return out;
}

}  // namespace quorvane::login
