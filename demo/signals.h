// SIGINT and SIGTERM for the demo's command-line programs: blocked in every thread and taken by
// one waiting thread, which signals a stop. The programs end through main either way.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/stop_signal.h"

namespace quorvane::demo {

class StopOnSignals {
 public:
  // Call first in main, before any other thread starts.
  explicit StopOnSignals(StopSignal& stop) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this, &stop] {
      int received = 0;
      sigwait(&signals_, &received);
      stop.Stop();
    });
  }
  // Wakes the waiting thread if no signal came, and waits for it.
  ~StopOnSignals() {
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  sigset_t signals_;
  std::thread waiter_;
};

}  // namespace quorvane::demo
