// Joins from another user of the same computer: a program of theirs reaches the join listener on
// loopback as easily as the player's game, and a join carries the player's account to the host.
// Only the player's own programs get in. Switching users needs root (CI runs the suite as root).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "lan/host.h"
#include "testkit/host_network_fixture.h"
#include "testkit/log_capture.h"
#include "testkit/waits.h"

namespace quorvane::lan {
namespace {

constexpr uid_t kNobody = 65534;

// In a forked child, as `nobody`: connects to the port and waits up to 5 s for it to be closed.
// Exit status 0: closed on us; 1: still open; 2: could not even try. Only calls a forked child of
// a threaded program may make.
int ConnectAsAnotherUser(int port) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) _exit(2);
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    _exit(poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) <= 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostUsers, AnotherUsersJoinIsRefusedAndThePlayersOwnGoesThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  for (bool lanJoins : {false, true}) {
    HostNetwork net;
    std::atomic<int> joins{0};
    HostOptions options = net.Options();
    options.onJoin = [&](Host&, std::unique_ptr<TcpConnection>, JoinSlot) { ++joins; };
    auto host = Host::NewHost(0, 30, std::move(options));
    ASSERT_TRUE(host);
    Host& h = **host;
    h.SetAllowLanJoins(lanJoins);  // another user is not another computer
    ASSERT_TRUE(testkit::Eventually([&] { return h.ServerPort() != 0; }));
    LogCapture log;
    EXPECT_EQ(ConnectAsAnotherUser(h.ServerPort()), 0);
    EXPECT_EQ(ConnectAsAnotherUser(h.ServerPort()), 0);
    EXPECT_EQ(joins, 0);
    EXPECT_EQ(log.Count("it comes from another user's program"), 1);  // one line, not one each
    auto own = TcpConnection::Connect(Ipv4::Loopback(), h.ServerPort(), std::chrono::seconds(2));
    ASSERT_TRUE(own);
    EXPECT_TRUE(testkit::Eventually([&] { return joins == 1; }));
  }
}

}  // namespace
}  // namespace quorvane::lan
