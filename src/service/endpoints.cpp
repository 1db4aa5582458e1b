// The service hosts: build-time defaults, overridable at run time.
#include "service/endpoints.h"

#include <cstdlib>

namespace quorvane::service {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset. The result is copied into a string, so later
  // changes to the environment do not reach it.
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

// Values are taken as they are; Url joins by plain concatenation, so a trailing slash would be
// doubled.
Endpoints Endpoints::FromEnvironment() {
  return Endpoints{
      .web = FromEnv("QUORVANE_WEB_URL", QUORVANE_DEFAULT_WEB_URL),
      .account = FromEnv("QUORVANE_ACCOUNT_URL", QUORVANE_DEFAULT_ACCOUNT_URL),
      .accountFallback =
          FromEnv("QUORVANE_ACCOUNT_FALLBACK_URL", QUORVANE_DEFAULT_ACCOUNT_FALLBACK_URL),
      .gameinfo = FromEnv("QUORVANE_GAMEINFO_URL", QUORVANE_DEFAULT_GAMEINFO_URL),
  };
}

}  // namespace quorvane::service
