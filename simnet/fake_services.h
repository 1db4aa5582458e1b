// A fake of the network's web services on loopback. A test sets the reply of each path (body,
// status, delay, a slow trickle, or a dropped connection), or a handler that answers each
// request as it comes; every request is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/form.h"
#include "service/endpoints.h"

namespace quorvane::http_server {
class HeadGuard;
class InProcessServer;
}  // namespace quorvane::http_server

namespace quorvane::simnet {

struct FakeReply {
  std::string body;
  int status = 200;
  std::string contentType = "text/plain";
  std::chrono::milliseconds delay{0};    // wait before answering
  bool drop = false;                     // close the connection without a whole answer
  std::chrono::milliseconds trickle{0};  // send the body one byte per interval
  std::vector<std::pair<std::string, std::string>> headers;  // beside the content type
};

struct FakeRequest {
  std::string method;
  std::string path;
  std::string query;        // the raw query string
  std::string contentType;  // of the request body
  std::string body;
  Form form;                                                 // the URL-encoded body, decoded
  std::string ifNoneMatch, ifModifiedSince, acceptEncoding;  // those request headers
};

// Answers a request as it comes; runs on the server's task, without the fake's lock.
using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeServices {
 public:
  // On 127.0.0.1, `port` or (0) one the system picks; a port that cannot be bound throws.
  explicit FakeServices(int port = 0);
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  void Set(const std::string& path, FakeReply reply);
  void SetHandler(const std::string& path, FakeHandler handler);
  // "http://127.0.0.1:PORT"
  std::string Url() const;
  // All four service hosts pointing at this server.
  service::Endpoints Endpoints() const;

  // The requests received, the latest kMaxRecorded of them.
  std::vector<FakeRequest> Requests() const;
  static constexpr size_t kMaxRecorded = 10'000;
  std::vector<FakeRequest> RequestsTo(const std::string& path) const;
  // Waits until `path` has been requested at least `count` times.
  bool WaitForRequests(const std::string& path, size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  void handle(const void* request, void* response);
  void answerRaw(const FakeReply& reply);  // a dropped or trickled answer

  std::unique_ptr<http_server::InProcessServer> server_;
  std::unique_ptr<http_server::HeadGuard> guard_;  // its only door
  int port_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, FakeReply> replies_;
  std::map<std::string, FakeHandler> handlers_;
  std::vector<FakeRequest> requests_;
  bool stopping_ = false;
};

}  // namespace quorvane::simnet
