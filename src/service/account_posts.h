// Posts to the account service that nobody waits for (LAN announcements, spoof checks): neither
// the reply nor a failure is looked at, but each ends within its client's time limit.
#pragma once

#include <string_view>

#include "platform/form.h"
#include "platform/http_client.h"
#include "service/endpoints.h"

namespace quorvane::service {

struct AccountPosts {
  Endpoints endpoints;
  const HttpClient* client = nullptr;  // none: nothing is posted

  void PostAndForget(std::string_view path, const Form& form) const;
};

}  // namespace quorvane::service
