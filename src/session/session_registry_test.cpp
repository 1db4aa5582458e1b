#include "session/session_registry.h"

#include <gtest/gtest.h>

#include "session/session_fixture.h"

namespace quorvane::session::test {
namespace {

// Withdrawing the games ends every relayed game as Close does, and waits for it.
TEST(SessionRegistry, CloseAllEndsEveryGame) {
  Session a, b;
  a.StartArmedGame();
  b.Start();
  ASSERT_TRUE(b.host.WaitForJoin());
  SessionRegistry games;
  games.Add(a.conn);
  games.Add(b.conn);
  EXPECT_EQ(games.Live(), 2u);
  games.CloseAll();
  EXPECT_EQ(games.Live(), 0u);
  EXPECT_TRUE(a.conn->Ended() && b.conn->Ended());
  for (Session* s : {&a, &b}) {
    EXPECT_TRUE(s->local->WaitForClose());
    ASSERT_TRUE(s->host.WaitForReceived(1));
    EXPECT_EQ(s->host.Received().back(), LeaveGamePacket());
  }
  // A join that arrives during the shutdown is closed at once.
  Session late;
  late.Start();
  games.Add(late.conn);
  EXPECT_TRUE(late.conn->Ended());
  EXPECT_TRUE(late.local->WaitForClose());
}

}  // namespace
}  // namespace quorvane::session::test
