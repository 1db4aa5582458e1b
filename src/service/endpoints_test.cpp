#include "service/endpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane::service {
namespace {

TEST(Endpoints, DefaultsAndOverrides) {
  unsetenv("QUORVANE_WEB_URL");
  unsetenv("QUORVANE_GAMEINFO_URL");
  setenv("QUORVANE_ACCOUNT_URL", "http://127.0.0.1:9", 1);
  setenv("QUORVANE_ACCOUNT_FALLBACK_URL", "", 1);  // empty counts as unset
  Endpoints e = Endpoints::FromEnvironment();
  EXPECT_EQ(e.web, "https://www.tolvanet.example");
  EXPECT_EQ(e.account, "http://127.0.0.1:9");
  EXPECT_EQ(e.accountFallback, "http://account.tolvanet.example:8080");
  EXPECT_EQ(e.gameinfo, "https://gameinfo.tolvanet.example");
  EXPECT_EQ(Url(e.account, paths::kJsonGameList), "http://127.0.0.1:9/games");
}

}  // namespace
}  // namespace quorvane::service
