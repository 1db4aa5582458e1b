// Uses up every free file descriptor of the process while it lives.
#include "testkit/descriptors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace quorvane::testkit {

DescriptorsExhausted::DescriptorsExhausted(rlim_t limit) {
  getrlimit(RLIMIT_NOFILE, &saved_);
  rlimit lowered = saved_;
  if (lowered.rlim_cur > limit) lowered.rlim_cur = limit;
  setrlimit(RLIMIT_NOFILE, &lowered);
  while (true) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    held_.push_back(fd);
  }
}

bool DescriptorsExhausted::ConnectFromChild(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {  // only calls that are safe after fork in a threaded process
    ::close(0);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    _exit(ok ? 0 : 1);  // the connection stays queued at the listener after the exit
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

DescriptorsExhausted::~DescriptorsExhausted() {
  for (int fd : held_) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &saved_);
}

}  // namespace quorvane::testkit
