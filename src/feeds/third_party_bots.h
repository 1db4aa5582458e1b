// The list of third-party hosting bots the web site publishes, fetched once at start-up.
#pragma once

#include "platform/http_client.h"
#include "service/endpoints.h"
#include "tables/server_tables.h"

namespace quorvane::feeds {

// Fetches the published list once and stores it in `bots`; every failure is silent.
void loadThirdPartyBots(tables::ThirdPartyBots& bots, const HttpClient& client,
                        const service::Endpoints& endpoints);

}  // namespace quorvane::feeds
