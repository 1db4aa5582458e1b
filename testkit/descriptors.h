// Uses up every free file descriptor of the process while it lives, so that tests can see what
// a program does when accept or open fail for want of descriptors.
#pragma once

#include <sys/resource.h>

#include <vector>

namespace quorvane::testkit {

class DescriptorsExhausted {
 public:
  // The soft limit is lowered first, so that filling the table takes a few hundred descriptors.
  explicit DescriptorsExhausted(rlim_t limit = 512);
  ~DescriptorsExhausted();
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

  // Connects to 127.0.0.1:port from a child process, which has descriptors to spare, and waits
  // for it: the connection then waits in the listener's queue while this process has none.
  // (An accept that was already waiting has its descriptor reserved and still succeeds.)
  static bool ConnectFromChild(int port);

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

}  // namespace quorvane::testkit
