// Short detached tasks whose end can be awaited, so that an owner can shut down cleanly without
// keeping one thread object per task for ever. A task may hold the last reference to the
// group's owner: nothing touches the group once a task has counted itself done.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>

#include "base/threads.h"

namespace quorvane {

class TaskGroup {
 public:
  ~TaskGroup() { Wait(); }

  // False (logged with `what`) when the system could not start the task; it is then skipped.
  bool Run(std::function<void()> task, std::string_view what = "[task]") {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    bool started = TryStartDetached(what, [this, task = std::move(task)] {
      task();
      done();
    });
    if (!started) done();
    return started;
  }

  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return running_ == 0; });
  }

  bool Idle() {
    std::lock_guard lock(mu_);
    return running_ == 0;
  }

 private:
  void done() {
    std::lock_guard lock(mu_);
    if (--running_ == 0) cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

}  // namespace quorvane
