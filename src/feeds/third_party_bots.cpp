// The third-party bot list.
#include "feeds/third_party_bots.h"

#include <algorithm>

#include "base/log.h"

namespace quorvane::feeds {

void LoadThirdPartyBots(tables::ThirdPartyBots& bots, const service::Network& network,
                        const StopSignal& stop, const Timings& timings) {
  Duration pause = timings.botListRetryFirst;
  for (bool first = true;; first = false) {
    auto body = network.ThirdPartyBots();
    if (body) {
      bots.Store(*body);
      Log("[main] the third-party bot list is loaded");
      return;
    }
    if (first) {
      Log("[main] the third-party bot list could not be fetched: {}; trying again",
          body.error().message);
    }
    if (stop.WaitFor(pause)) return;
    pause = std::min(pause * 2, timings.botListRetryMax);
  }
}

}  // namespace quorvane::feeds
