// The list of third-party hosting bots the web site publishes, fetched at start-up until it
// loads once.
#pragma once

#include "base/stop_signal.h"
#include "base/timings.h"
#include "service/network.h"
#include "tables/server_tables.h"

namespace quorvane::feeds {

// Fetches the published list and stores it in `bots`. A fetch that gets no answer is tried
// again after a pause that grows from `timings.botListRetryFirst` to `timings.botListRetryMax`
// (the first failure is logged), until one answers or `stop` is signalled.
void LoadThirdPartyBots(tables::ThirdPartyBots& bots, const service::Network& network,
                        const StopSignal& stop, const Timings& timings = {});

}  // namespace quorvane::feeds
