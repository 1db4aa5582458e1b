// The loopback HTTP server of the UI: the route table, the page's files, and the protections
// that keep other web sites out (Host and Origin checks, bounded bodies).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ui/api.h"
#include "ui/ui_state.h"

namespace httplib {
class Server;
}

namespace quorvane::ui {

using Handler = std::function<ApiReply(UiContext&, const Form&)>;

// Exact paths to handlers; every other path goes to the page's files.
std::map<std::string, Handler> RouteTable();

class UiServer {
 public:
  explicit UiServer(UiContext& ui);
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  // Listens on 127.0.0.1 with a port the system picks and serves in the background. Returns
  // the server's address, "http://127.0.0.1:PORT".
  Result<std::string> Start();
  void Stop();
  int Port() const { return port_; }

  static constexpr size_t kMaxBodyBytes = 64 * 1024;

 private:
  bool Allowed(const std::string& host, const std::string& origin) const;

  UiContext& ui_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

// What closing the window does: withdraws every advertised game (under `mu`).
void WithdrawGames(UiContext& ui);

}  // namespace quorvane::ui
