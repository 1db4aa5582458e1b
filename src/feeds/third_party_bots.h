// The list of third-party hosting bots the web site publishes, fetched at start-up until it
// loads once.
#pragma once

#include <functional>
#include <string_view>

#include "base/stop_signal.h"
#include "base/timings.h"
#include "feeds/feed_health.h"
#include "service/network.h"
#include "tables/server_tables.h"

namespace quorvane::feeds {

// Whether `body` is a bot list: at least one of its lines is an IPv4 address and a label, one
// blank apart. Lines of another shape are skipped when it is stored, as the list is read line by
// line; an answer with no such line at all (an error page, a Wi-Fi login page, an empty answer)
// is none.
bool IsBotList(std::string_view body);

// Fetches the published list and stores it in `bots`. A fetch that fails, or brings something
// that is no bot list, is tried again after a pause that grows from `timings.botListRetryFirst`
// to `timings.botListRetryMax`, a cycle, so that the games it holds back come soon after the
// list does (longer when the server asks for it, up to kMaxRetryAfter),
// until a list loads or `stop` is signalled. Each request takes at most
// `timings.feedRequestLimit`. `health` hears of every attempt.
void LoadThirdPartyBots(tables::ThirdPartyBots& bots, const service::Network& network,
                        const StopSignal& stop, const Timings& timings = {},
                        const std::function<void(const FeedHealth&)>& health = {});

}  // namespace quorvane::feeds
