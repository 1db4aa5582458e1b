// The third-party bot list.
#include "feeds/third_party_bots.h"

#include "service/reply_limits.h"

namespace quorvane::feeds {

void loadThirdPartyBots(tables::ThirdPartyBots& bots, const HttpClient& client,
                        const service::Endpoints& endpoints) {
  auto response = client.Get(service::Url(endpoints.web, service::paths::kThirdPartyBots),
                             service::kMaxListBytes);
  if (!response) return;
  bots.Store(response->body);
}

}  // namespace quorvane::feeds
