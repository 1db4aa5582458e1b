// Posts to the account service that nobody waits for (LAN announcements, spoof checks): no
// overall time limit, and neither the reply nor a failure is looked at.
#pragma once

#include <optional>
#include <string_view>

#include "platform/form.h"
#include "platform/http_client.h"
#include "service/endpoints.h"

namespace quorvane::service {

struct AccountPosts {
  std::optional<Endpoints> endpoints;  // none: from the environment
  const HttpClient* client = nullptr;  // none: the background client without a limit

  void PostAndForget(std::string_view path, const Form& form) const;
};

}  // namespace quorvane::service
