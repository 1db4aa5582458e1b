// A stop flag that sleeping tasks can wait on, so that every task can be ended promptly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvane {

class StopSignal {
 public:
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }

  bool Stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
  }

  void Wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return stopped_; });
  }

  // Sleeps for `d` unless stopped first; returns true when stopped.
  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return stopped_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopped_ = false;
};

}  // namespace quorvane
