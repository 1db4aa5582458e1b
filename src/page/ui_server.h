// The loopback HTTP server of the UI: the route table, the page's files, and the protections
// that keep other web sites and other local programs out: Host, Origin and Sec-Fetch-Site
// checks, the launch key, POST only for routes that act, bounded bodies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "api/api.h"
#include "api/ui_state.h"
#include "base/mutex.h"
#include "http_server/head_guard.h"
#include "page/refusal_log.h"
#include "page/request_screen.h"
#include "page/used_challenges.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorvane::http_server {
class InProcessServer;
}  // namespace quorvane::http_server

namespace quorvane::page {

using Handler = std::function<api::ApiReply(api::UiContext&, const Form&)>;

struct Route {
  Handler handler;
  bool acts = false;  // changes something: POST only
};

// Exact paths to handlers; every other path goes to the page's files.
std::map<std::string, Route> RouteTable();

// The header that carries the launch key on every API request. Not a cookie: cookies ignore
// ports, so any other program listening on 127.0.0.1 would receive it.
inline constexpr const char* kKeyHeader = "X-Quorvane-Key";

// A program that must not hand the key to whoever answers at the published address (a second
// start, `quorvane --quit`) proves instead that it knows it: it sends a fresh challenge and
// KeyProof(key, ClientProofPurpose(method, path), challenge) in place of the key, and the answer
// carries KeyProof(key, "server", challenge), so that it can tell this server from any other.
// The server proves itself only to a client whose proof checked; a client proof is good for its
// method and path, once.
inline constexpr const char* kChallengeHeader = "X-Quorvane-Challenge";
inline constexpr const char* kClientProofHeader = "X-Quorvane-Client-Proof";
inline constexpr const char* kServerProofHeader = "X-Quorvane-Server-Proof";

// What a client proof covers: the request it was made for.
inline std::string ClientProofPurpose(std::string_view method, std::string_view path) {
  return "client " + std::string(method) + " " + std::string(path);
}

class UiServer {
 public:
  // A request must arrive whole within `requestLimit` of its connection.
  explicit UiServer(api::UiContext& ui,
                    Duration requestLimit = http_server::HeadGuard::kDefaultLimit);
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  // Listens on 127.0.0.1 with a port the system picks and serves in the background. Returns
  // the server's address, "http://127.0.0.1:PORT".
  Result<std::string> Start();
  void Stop();
  int Port() const { return port_; }

  // The address to open: "http://127.0.0.1:PORT/#key=SECRET". The fragment reaches no server
  // and no Referer; the page keeps it for its tab and sends it in kKeyHeader, which every API
  // route asks for, so only whoever was handed this address can use the API. Never logged.
  std::string LaunchUrl() const;
  const std::string& Key() const { return key_; }

  static constexpr size_t kMaxBodyBytes = size_t{64} * 1024;
  static constexpr size_t kKeyBytes = 16;  // 128 bits: beyond guessing

 private:
  // The key, or a proof that the asker knows it (and then this server's proof in `res`).
  bool hasKey(const httplib::Request& req, httplib::Response& res);
  // A client proof for this very request, on a challenge not taken before.
  bool provenOnce(const httplib::Request& req);
  bool screen(const httplib::Request& req, httplib::Response& res);  // true: refused
  // What a handler's reply runs once its answer is written (ApiReply::afterAnswer).
  void keepForAfterAnswer(std::function<void()> action) EXCLUDES(afterMu_);
  std::function<void()> takeAfterAnswer() EXCLUDES(afterMu_);

  api::UiContext& ui_;
  std::unique_ptr<http_server::InProcessServer> server_;  // the routes, fed by the guard
  http_server::HeadGuard guard_;
  std::map<std::string, Route> routes_;
  std::string key_;
  RefusalLog refusals_;
  UsedChallenges usedChallenges_;
  int port_ = 0;
  Mutex afterMu_;
  std::map<std::thread::id, std::function<void()>> afterAnswer_ GUARDED_BY(afterMu_);
};

}  // namespace quorvane::page
