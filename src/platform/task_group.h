// Short detached tasks whose end can be awaited, so that an owner can shut down cleanly without
// keeping one thread object per task for ever.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvane {

class TaskGroup {
 public:
  ~TaskGroup() { Wait(); }

  void Run(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard lock(mu_);
      if (--running_ == 0) cv_.notify_all();
    }).detach();
  }

  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

}  // namespace quorvane
