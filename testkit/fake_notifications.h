// A session bus of a test's own (a dbus-daemon it starts) with a notification service on it that
// records every notice and clicks the one a test names, as the player would; and a stranger on
// the same bus who sends the service's click signal in its own name. Linux only.
#pragma once

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/child_process.h"

namespace quorvane::testkit {

class FakeNotificationService {
 public:
  struct Shown {
    std::uint32_t id = 0;
    std::string app, summary, body;
    std::vector<std::string> actions;
  };

  // `markup`: whether the service says it reads markup in a notice's body. Without `serve`, the
  // bus alone, with no notification service on it.
  explicit FakeNotificationService(bool markup = true, bool serve = true);
  ~FakeNotificationService();

  // Why the bus or the service could not be started; empty when they run.
  const std::string& Failure() const { return failure_; }
  const std::string& Address() const { return address_; }
  std::vector<Shown> Notices();
  bool WaitForNotices(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The service says the player clicked notice `id`.
  void Click(std::uint32_t id);
  // Another program on the bus sends the same signal; returns once the bus has routed it.
  void ClickAsStranger(std::uint32_t id);

 private:
  static int onNotify(sd_bus_message* m, void* data, sd_bus_error* error);
  static int onCapabilities(sd_bus_message* m, void* data, sd_bus_error* error);
  void run();

  const bool markup_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string failure_, address_;
  std::mutex mu_;  // the bus and what the service recorded
  std::condition_variable shown_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  std::vector<Shown> notices_;
  std::uint32_t nextId_ = 1;
  int wake_ = -1;
  bool stopping_ = false;
  std::thread loop_;
};

}  // namespace quorvane::testkit
