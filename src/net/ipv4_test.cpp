/*
 * Checks how addresses are parsed and how one is judged to be this machine's own or on a network
 * it belongs to. The second test builds its addresses with the parser that the first one covers,
 * and uses a made-up interface list, so no result depends on the computer running it.
 */
#include "net/ipv4.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(Ipv4, ParsesDottedDecimalOnly) {
  EXPECT_EQ(Ipv4::Parse("192.0.2.255"), (Ipv4{{192, 0, 2, 255}}));
  EXPECT_EQ(Ipv4::Parse("0.0.0.0"), Ipv4{});
  // Each text breaks one rule: part count, range, leading zero, empty part, sign, space, base or
  // length.
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.04", "1..3.4", "1.2.3.4.", "-1.2.3.4",
        "+1.2.3.4", " 1.2.3.4", "1.2.3.4 ", "0x1.2.3.4", "1234.1.1.1"}) {
    EXPECT_EQ(Ipv4::Parse(bad), std::nullopt) << bad;
  }
}

TEST(Ipv4, WhoCountsAsThisMachineAndItsNetworks) {
  auto ip = [](const char* dotted) { return *Ipv4::Parse(dotted); };
  std::vector<InterfaceAddress> interfaces{{ip("127.0.0.1"), ip("255.0.0.0")},
                                           {ip("192.168.1.20"), ip("255.255.255.0")},
                                           {ip("10.8.0.5"), ip("255.255.255.255")},
                                           {ip("172.16.0.1"), ip("0.0.0.0")}};
  struct Case {
    const char* address;
    bool own, local;
  };
  for (const Case& c : {Case{"127.0.0.1", true, true}, Case{"127.8.9.10", true, true},
                        Case{"192.168.1.20", true, true}, Case{"192.168.1.77", false, true},
                        Case{"192.168.2.77", false, false}, Case{"10.8.0.5", true, true},
                        Case{"10.8.0.6", false, false}, Case{"172.16.0.1", true, true},
                        Case{"8.8.8.8", false, false}}) {
    EXPECT_EQ(IsOwnAddress(ip(c.address), interfaces), c.own) << c.address;
    EXPECT_EQ(IsOnLocalNetwork(ip(c.address), interfaces), c.local) << c.address;
  }
  // Without a loopback interface listed, 127.x is not taken on trust; with none known at all,
  // it is.
  std::vector<InterfaceAddress> lanOnly{{ip("192.168.1.20"), ip("255.255.255.0")}};
  EXPECT_FALSE(IsOwnAddress(ip("127.0.0.1"), lanOnly));
  EXPECT_TRUE(IsOwnAddress(ip("127.0.0.1"), {}));
}

}  // namespace
}  // namespace quorvane
