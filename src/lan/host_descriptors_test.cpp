// The listener when the process runs out of file descriptors (POSIX: a lowered limit and a child
// process that connects).
#include <gtest/gtest.h>

#include <regex>

#include "base/log.h"
#include "testkit/descriptors.h"
#include "testkit/host_network_fixture.h"
#include "testkit/log_capture.h"
#include "testkit/waits.h"

namespace quorvane::lan {
namespace {

using testkit::Eventually;

// Out of descriptors, accept fails again and again: the listener pauses and logs once.
TEST(HostNetwork, AcceptFailuresBackOff) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks open descriptors (a pipe to probe memory) and fail without them.
  GTEST_SKIP() << "needs a process whose runtime works without free descriptors";
#endif
  HostNetwork net;
  std::atomic<int> joins{0};
  std::mutex mu;
  std::vector<std::unique_ptr<TcpConnection>> kept;  // each holds its descriptor
  HostOptions options = net.Options();
  options.timings.acceptBackoffFirst = std::chrono::milliseconds(5);
  options.timings.acceptBackoffMax = std::chrono::milliseconds(20);
  options.onJoin = [&](Host&, std::unique_ptr<TcpConnection> conn, JoinSlot) {
    std::lock_guard lock(mu);
    kept.push_back(std::move(conn));
    ++joins;
  };
  auto host = Host::NewHost(0, 30, std::move(options));
  ASSERT_TRUE(host);
  ASSERT_TRUE(Eventually([&] { return (*host)->ServerPort() != 0; }));
  LogCapture log;
  {
    testkit::DescriptorsExhausted full;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(testkit::DescriptorsExhausted::ConnectFromChild((*host)->ServerPort()));
    }
    ASSERT_TRUE(Eventually([&] { return log.Contains("[host] error accepting connection"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the burst goes on a while
    EXPECT_LE(joins, 1);  // an accept already waiting may have had its descriptor reserved
  }
  ASSERT_TRUE(Eventually([&] { return joins == 2; }));
  EXPECT_EQ(log.Count("[host] error accepting connection"), 1);
  // Paused between attempts: a handful of failures, where a tight loop makes many thousands.
  std::smatch m;
  auto lines = log.Lines();
  auto again = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return std::regex_search(l, m, std::regex(R"(accepting connections again after (\d+) failed)"));
  });
  ASSERT_NE(again, lines.end());
  int failures = std::stoi(m[1]);
  EXPECT_GE(failures, 2);
  EXPECT_LE(failures, 100);
}

}  // namespace
}  // namespace quorvane::lan
