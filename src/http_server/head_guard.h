// The front of the UI server, and its only door: it takes every connection, waits for the whole
// request (its head and a body of the length the head gives) for a limited time, and only then
// hands the request, read, to the server's handler in this process, which answers on the same
// connection. A connection that trickles its request is closed at the limit and never reaches
// the handler; and there is no second listener behind the guard that another local user could
// reach without its limits.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/task_group.h"
#include "base/timings.h"
#include "base/waiting_places.h"
#include "net/socket.h"

namespace quorvane::http_server {

class HeadGuard {
 public:
  // The whole request must arrive within `limit` of the connection.
  static constexpr auto kDefaultLimit = std::chrono::seconds(5);
  // Requests waited for at once; past this the oldest is closed, so the newest always gets in.
  static constexpr size_t kMaxWaiting = 32;
  // Connections served at once; past this new connections are closed until one ends.
  static constexpr int kMaxServing = 64;
  // A head and its body: the API's bodies are at most 64 KiB.
  static constexpr size_t kMaxRequestBytes = size_t{128} * 1024;

  // `name` tags its log lines and threads ("ui": "[ui] ...").
  explicit HeadGuard(Duration limit = kDefaultLimit, std::string name = "ui")
      : limit_(limit), name_(std::move(name)) {}
  ~HeadGuard() { Stop(); }
  HeadGuard(const HeadGuard&) = delete;
  HeadGuard& operator=(const HeadGuard&) = delete;

  // Answers one whole request on `client`; runs on the connection's own task.
  using Handler = std::function<void(const std::string& request, TcpConnection& client)>;

  // Listens on 127.0.0.1:`port` (0: one the system picks) and hands each whole request to
  // `handler`. Returns the port.
  Result<int> Start(Handler handler, int port = 0);
  void Stop();

 private:
  void acceptLoop();
  void serve(const std::shared_ptr<TcpConnection>& client, WaitingPlace place);
  // The request as read within the limit; none when it did not come whole in time.
  std::optional<std::string> readRequest(TcpConnection& client);
  void keep(const std::shared_ptr<TcpConnection>& conn);  // to be closed at Stop

  const Duration limit_;
  const std::string name_;
  Handler handler_;
  std::unique_ptr<TcpListener> listener_;
  std::shared_ptr<WaitingPlaces> waiting_ = std::make_shared<WaitingPlaces>(kMaxWaiting);
  std::atomic<int> serving_{0};
  std::atomic<bool> stopping_{false};
  std::mutex liveMu_;
  std::vector<std::weak_ptr<TcpConnection>> live_;  // closed at Stop
  std::thread acceptThread_;
  TaskGroup tasks_;  // declared last: every connection's task ends before the rest goes
};

// The length of the body that `head` (up to its blank line) announces: 0 without a
// Content-Length; none when the head says no more than that it has a body of unknown length.
std::optional<size_t> AnnouncedBodyLength(std::string_view head);

}  // namespace quorvane::http_server
