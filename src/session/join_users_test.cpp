// Joins from another user of the same computer: a program of theirs reaches the join listener on
// loopback as easily as the player's game, and a join carries the player's account to the host.
// Only the player's own programs get through. Switching users needs root (CI runs the suite as
// root).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lan/host.h"
#include "session/session_registry.h"
#include "simnet/lobby_packets.h"
#include "simnet/records.h"
#include "testkit/datagrams.h"
#include "testkit/log_capture.h"
#include "testkit/session_fixture.h"
#include "testkit/waits.h"

namespace quorvane::session::test {
namespace {

constexpr uid_t kNobody = 65534;

// In a forked child, as `nobody`: connects to the port, sends `join` and waits up to 5 s for the
// connection to be closed. Exit status 0: closed on it; 1: still open; 2: could not even try.
// Only calls that a forked child of a threaded program may make.
int JoinAsAnotherUser(int port, const Bytes& join) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) _exit(2);
    if (write(fd, join.data(), join.size()) != static_cast<ssize_t>(join.size())) _exit(2);
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    _exit(poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) <= 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JoinUsers, AnotherUsersJoinNeverReachesTheHostAndThePlayersOwnDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  for (bool lanJoins : {false, true}) {  // another user is not another computer
    ScriptedGameHost gameHost;
    RelayingHost relaying;
    ASSERT_TRUE(relaying.Listening());
    auto& host = relaying.host;
    host->SetAllowLanJoins(lanJoins);
    simnet::RecordSpec spec{.address = Ipv4::Loopback(),
                            .port = static_cast<std::uint16_t>(gameHost.Port())};
    host->SetGames({protocol::RawGame{simnet::BuildRecord(spec)}});
    ASSERT_EQ(host->ListGames().size(), 1u);
    Bytes join = simnet::ReqJoinPacket({host->ListGames()[0].uid, spec.entryKey, 6112, "Eve"});

    LogCapture log;
    EXPECT_EQ(JoinAsAnotherUser(host->ServerPort(), join), 0);
    EXPECT_EQ(JoinAsAnotherUser(host->ServerPort(), join), 0);
    EXPECT_EQ(log.Count("it comes from another user's program"), 1);  // a line, not one each
    EXPECT_EQ(gameHost.Status().player, "");                          // nothing reached the host

    auto own = TcpConnection::Connect(Ipv4::Loopback(), host->ServerPort(), 2s);
    ASSERT_TRUE(own);
    FakeLocalClient local(std::move(*own));
    local.Send(join);
    ASSERT_TRUE(gameHost.WaitForJoin());
    host->Close();
  }
}

}  // namespace
}  // namespace quorvane::session::test
