#include "feeds/third_party_bots.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "testkit/fake_services.h"

namespace quorvane::feeds {
namespace {

using tables::AddressTable;
using tables::ThirdPartyBots;

TEST(ThirdPartyBots, LoadsFromTheWebSiteAndFailsSilently) {
  testkit::FakeServices services;
  ThirdPartyBots bots(AddressTable{{"203.0.113.10", "MMH-USA"}});
  const HttpClient client(std::chrono::seconds(2));
  LogCapture log;

  loadThirdPartyBots(bots, client, services.Endpoints());  // 404 page: one line, three words
  services.Set("/tolvalink/quorvane_thirdpartymap.php", testkit::FakeReply{.drop = true});
  loadThirdPartyBots(bots, client, services.Endpoints());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(bots.GetThirdPartyBot("203.0.113.10"), "MMH-USA");

  services.Set("/tolvalink/quorvane_thirdpartymap.php",
               testkit::FakeReply{.body = "198.51.100.77 ENT-Bot\n"});
  loadThirdPartyBots(bots, client, services.Endpoints());
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.77"), "ENT-Bot");
}

}  // namespace
}  // namespace quorvane::feeds
