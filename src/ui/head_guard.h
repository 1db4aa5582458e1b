// The front of the UI server: it takes every connection, waits for the whole request (its head
// and a body of the length the head gives) for a limited time, and only then hands it to the
// HTTP server behind it, on loopback, and the answer back. A connection that trickles its
// request is closed at the limit, and never holds one of the HTTP server's few workers: other
// local users cannot starve the page or the API that way.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/task_group.h"
#include "platform/timings.h"
#include "platform/waiting_places.h"

namespace quorvane::ui {

class HeadGuard {
 public:
  // The whole request must arrive within `limit` of the connection.
  static constexpr auto kDefaultLimit = std::chrono::seconds(5);
  // Requests waited for at once; past this the oldest is closed, so the newest always gets in.
  static constexpr size_t kMaxWaiting = 32;
  // Requests handed on at once; past this new connections are closed until one ends.
  static constexpr int kMaxForwarding = 64;
  // A head and its body: the API's bodies are at most 64 KiB.
  static constexpr size_t kMaxRequestBytes = 128 * 1024;

  explicit HeadGuard(Duration limit = kDefaultLimit) : limit_(limit) {}
  ~HeadGuard() { Stop(); }
  HeadGuard(const HeadGuard&) = delete;
  HeadGuard& operator=(const HeadGuard&) = delete;

  // Listens on 127.0.0.1 (a port the system picks) and hands requests to 127.0.0.1:`innerPort`.
  Result<int> Start(int innerPort);
  void Stop();

 private:
  void acceptLoop();
  void serve(std::shared_ptr<TcpConnection> client, WaitingPlace place);
  // The request as read within the limit; none when it did not come whole in time.
  std::optional<std::string> readRequest(TcpConnection& client);
  void forward(TcpConnection& client, const std::string& request);
  void keep(const std::shared_ptr<TcpConnection>& conn);  // to be closed at Stop

  const Duration limit_;
  int innerPort_ = 0;
  std::unique_ptr<TcpListener> listener_;
  std::shared_ptr<WaitingPlaces> waiting_ = std::make_shared<WaitingPlaces>(kMaxWaiting);
  std::atomic<int> forwarding_{0};
  std::atomic<bool> stopping_{false};
  std::mutex liveMu_;
  std::vector<std::weak_ptr<TcpConnection>> live_;  // closed at Stop
  std::thread acceptThread_;
  TaskGroup tasks_;  // declared last: every connection's task ends before the rest goes
};

// The length of the body that `head` (up to its blank line) announces: 0 without a
// Content-Length; none when the head says no more than that it has a body of unknown length.
std::optional<size_t> AnnouncedBodyLength(std::string_view head);

}  // namespace quorvane::ui
