// The system's stop requests (SIGINT and SIGTERM; on Windows Ctrl-C, Ctrl-Break and closing the
// console) for the demo's command-line programs: one waiting thread turns the first into a stop.
// The programs end through main either way.
#pragma once

#include <thread>

#include "base/stop_signal.h"
#include "desktop/stop_requests.h"

namespace quorvane::demo {

class StopOnRequests {
 public:
  // Call first in main, before any other thread starts.
  explicit StopOnRequests(StopSignal& stop) {
    TakeStopRequests();
    waiter_ = std::thread([&stop] {
      WaitForStopRequest();
      stop.Stop();
    });
  }
  // Wakes the waiting thread if no request came, waits for it, and lets a closing console go.
  ~StopOnRequests() {
    RequestStop("the program has ended");
    waiter_.join();
    StopRequestHandled();
  }
  StopOnRequests(const StopOnRequests&) = delete;
  StopOnRequests& operator=(const StopOnRequests&) = delete;

 private:
  std::thread waiter_;
};

}  // namespace quorvane::demo
