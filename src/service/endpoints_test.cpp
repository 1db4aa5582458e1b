/*
 * Checks that FromEnvironment takes an endpoint from its environment variable when one is given,
 * and a default when it is unset or empty.
 */
#include "service/endpoints.h"

#include <gtest/gtest.h>

#include "testkit/environment.h"

namespace quorvane::service {
namespace {

TEST(Endpoints, DefaultsAndOverrides) {
  // Cleared first, since a value inherited from the environment of the run would hide the default.
  testkit::SetEnv("QUORVANE_WEB_URL", std::nullopt);
  testkit::SetEnv("QUORVANE_GAMEINFO_URL", std::nullopt);
  testkit::SetEnv("QUORVANE_ACCOUNT_URL", "http://127.0.0.1:9");
  testkit::SetEnv("QUORVANE_ACCOUNT_FALLBACK_URL", "");  // empty counts as unset
  Endpoints e = Endpoints::FromEnvironment();
  EXPECT_EQ(e.web, "https://www.tolvanet.example");
  EXPECT_EQ(e.account, "http://127.0.0.1:9");
  EXPECT_EQ(e.accountFallback, "http://account.tolvanet.example:8080");
  EXPECT_EQ(e.gameinfo, "https://gameinfo.tolvanet.example");
  EXPECT_EQ(Url(e.account, paths::kJsonGameList), "http://127.0.0.1:9/games");
}

}  // namespace
}  // namespace quorvane::service
