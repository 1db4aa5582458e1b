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

// Connects a new socket of `family` to 127.0.0.1:`port` (from an IPv6 socket, as ::ffff:127.0.0.1,
// which the kernel lists among the IPv6 sockets); the descriptor, or -1.
int ConnectToLoopback(int family, int port) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int made = -1;
  if (family == AF_INET) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    made = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<std::uint16_t>(port));
    sa.sin6_addr.s6_addr[10] = sa.sin6_addr.s6_addr[11] = 0xFF;
    sa.sin6_addr.s6_addr[12] = 127;
    sa.sin6_addr.s6_addr[15] = 1;
    made = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (made != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// In a forked child, as `nobody`: connects to the port from a socket of `family`, sends `join`
// and waits up to 5 s for the connection to be closed. Exit status 0: closed on it; 1: still
// open; 2: could not even try. Only calls that a forked child of a threaded program may make.
int JoinAsAnotherUser(int port, const Bytes& join, int family = AF_INET) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = ConnectToLoopback(family, port);
    if (fd < 0) _exit(2);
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
    // From an IPv6 socket to ::ffff:127.0.0.1: listed in the other table, refused all the same.
    EXPECT_EQ(JoinAsAnotherUser(host->ServerPort(), join, AF_INET6), 0);
    EXPECT_EQ(log.Count("it comes from another user's program"), 1);  // a line, not one each
    EXPECT_EQ(gameHost.Status().player, "");                          // nothing reached the host

    // The player's own program gets through, from either kind of socket.
    int ownV6 = ConnectToLoopback(AF_INET6, host->ServerPort());
    ASSERT_GE(ownV6, 0);
    ASSERT_EQ(write(ownV6, join.data(), join.size()), static_cast<ssize_t>(join.size()));
    ASSERT_TRUE(gameHost.WaitForJoin());
    close(ownV6);
    host->Close();
  }
}

}  // namespace
}  // namespace quorvane::session::test
