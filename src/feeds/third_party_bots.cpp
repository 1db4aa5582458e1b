// The third-party bot list.
#include "feeds/third_party_bots.h"

#include <algorithm>

#include "platform/log.h"
#include "service/reply_limits.h"

namespace quorvane::feeds {

void LoadThirdPartyBots(tables::ThirdPartyBots& bots, const HttpClient& client,
                        const service::Endpoints& endpoints, const StopSignal& stop,
                        const Timings& timings) {
  Duration pause = timings.botListRetryFirst;
  for (bool first = true;; first = false) {
    auto response = client.Get(service::Url(endpoints.web, service::paths::kThirdPartyBots),
                               service::kMaxListBytes);
    if (response) {
      bots.Store(response->body);
      Log("[main] the third-party bot list is loaded");
      return;
    }
    if (first) {
      Log("[main] the third-party bot list could not be fetched: {}; trying again",
          response.error().message);
    }
    if (stop.WaitFor(pause)) return;
    pause = std::min(pause * 2, timings.botListRetryMax);
  }
}

}  // namespace quorvane::feeds
