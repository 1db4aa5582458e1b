#include "net/port_holders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/socket.h"

namespace quorvane {
namespace {

TEST(UdpPortHolders, NamesTheProgramThatHoldsAPortAndNobodyForAFreeOne) {
  auto socket = UdpSocket::Open();
  ASSERT_TRUE(socket) << socket.error().message;
  int port = (*socket)->Port();
  auto holders = UdpPortHolders(port);
  auto own = std::find_if(holders.begin(), holders.end(),
                          [](const PortHolder& h) { return h.thisProgram; });
  ASSERT_NE(own, holders.end()) << holders.size() << " holders";
  EXPECT_TRUE(own->pid.has_value());
  EXPECT_FALSE(own->program.empty());
  EXPECT_TRUE(own->ownUser);
  socket->reset();
  EXPECT_TRUE(UdpPortHolders(port).empty());
}

}  // namespace
}  // namespace quorvane
