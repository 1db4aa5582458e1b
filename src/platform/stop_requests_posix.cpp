// Stop requests on POSIX systems: SIGINT and SIGTERM, blocked in every thread and taken by
// sigwait, so that no handler runs in the middle of other work.
#include <signal.h>

#include <cstring>

#include "platform/stop_requests.h"

namespace quorvane {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void TakeStopRequests() {
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error of the write, not the end
}

std::string WaitForStopRequest() {
  sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
  return strsignal(received);
}

void StopRequestHandled() {}

}  // namespace quorvane
