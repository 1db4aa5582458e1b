// The network over HTTP to the fake services on loopback, as the program builds it: a client
// with its time limit, the endpoints (a test may point one of them elsewhere at any time) and the
// network over both.
#pragma once

#include <chrono>
#include <optional>

#include "net/http_client.h"
#include "service/http_network.h"
#include "simnet/fake_services.h"

namespace quorvane::testkit {

struct HttpServices {
  explicit HttpServices(const simnet::FakeServices& services,
                        std::optional<Duration> limit = std::chrono::seconds(5))
      : client(limit), endpoints(services.Endpoints()) {}
  HttpServices(const HttpServices&) = delete;
  HttpServices& operator=(const HttpServices&) = delete;

  const HttpClient client;
  service::Endpoints endpoints;
  const service::HttpNetwork network{endpoints, client};
};

}  // namespace quorvane::testkit
