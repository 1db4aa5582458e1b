// Stop requests on POSIX systems: SIGINT and SIGTERM, blocked in every thread and taken by
// sigwait, so that no handler runs in the middle of other work.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "desktop/stop_requests.h"
#include "desktop/stop_signals_posix.h"

namespace quorvane {
namespace {

std::mutex ownRequestMu;
std::optional<std::string> ownRequest;

}  // namespace

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void TakeStopRequests() {
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error of the write, not the end
}

std::string WaitForStopRequest() {
  sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
  std::lock_guard lock(ownRequestMu);
  return ownRequest.value_or(strsignal(received));
}

// A SIGTERM of our own takes the path of every other request: sigwait, or the window's loop.
void RequestStop(const std::string& reason) {
  {
    std::lock_guard lock(ownRequestMu);
    if (!ownRequest) ownRequest = reason;
  }
  kill(getpid(), SIGTERM);
}

void StopRequestHandled() {}

}  // namespace quorvane
