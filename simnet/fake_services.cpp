// A fake of the network's web services on loopback.
#include "simnet/fake_services.h"

#include <httplib.h>

#include <stdexcept>

namespace quorvane::simnet {

FakeServices::FakeServices(int port) : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(&req, &res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // Loopback only, and only by its own name: a page elsewhere cannot reach it by rebinding a
  // name of its own to 127.0.0.1. Nor can a page post forms to it (to reset a player's session
  // or cut links): a request that a browser marks as coming from another site is refused.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    std::string port = std::to_string(port_);
    std::string origin = req.get_header_value("Origin");
    std::string site = req.get_header_value("Sec-Fetch-Site");
    bool ownName = host == "127.0.0.1:" + port || host == "localhost:" + port;
    bool ownOrigin = !req.has_header("Origin") || origin == "http://" + host;
    bool ownSite = !req.has_header("Sec-Fetch-Site") || site == "same-origin" || site == "none";
    if (ownName && ownOrigin && ownSite) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("403 forbidden\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  // The port is this server's alone: the library's default would let a second one share it
  // (SO_REUSEPORT) and split the connections between the two.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  });
  // A connection per request: WinHTTP keeps its idle connections open after its session ends,
  // and the library's stop would wait out their keep-alive time (5 s) for each.
  server_->set_keep_alive_max_count(1);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    throw std::runtime_error("port " + std::to_string(port) + " is taken");
  }
  // The library says it runs before it has started its workers; they are all there once it has
  // made its queue. A fake is handed out only then: stop() works only on a running server, and
  // tests that count this process's threads must not see the workers still being started. Their
  // number is fixed, not the library's count from the machine's cores, so that every machine
  // counts the same.
  server_->new_task_queue = [this] {
    auto* queue = new httplib::ThreadPool(kWorkers);
    markStarted();
    return queue;
  };
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    markStarted();  // or never will: nobody waits for ever
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return started_; });
}

void FakeServices::markStarted() {
  {
    std::lock_guard lock(mu_);
    started_ = true;
  }
  cv_.notify_all();
}

FakeServices::~FakeServices() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  thread_.join();
}

void FakeServices::Set(const std::string& path, FakeReply reply) {
  std::lock_guard lock(mu_);
  handlers_.erase(path);
  replies_[path] = std::move(reply);
}

void FakeServices::SetHandler(const std::string& path, FakeHandler handler) {
  std::lock_guard lock(mu_);
  replies_.erase(path);
  handlers_[path] = std::move(handler);
}

std::string FakeServices::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

service::Endpoints FakeServices::Endpoints() const {
  return service::Endpoints{Url(), Url(), Url(), Url()};
}

std::vector<FakeRequest> FakeServices::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<FakeRequest> FakeServices::RequestsTo(const std::string& path) const {
  std::vector<FakeRequest> out;
  for (auto& r : Requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool FakeServices::WaitForRequests(const std::string& path, size_t count,
                                   std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] {
    size_t n = 0;
    for (auto& r : requests_) n += r.path == path;
    return n >= count;
  });
}

void FakeServices::handle(const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  FakeReply reply;
  bool known = false;
  FakeHandler answer;
  FakeRequest asked;
  {
    std::lock_guard lock(mu_);
    size_t mark = req.target.find('?');
    std::string query = mark == std::string::npos ? "" : req.target.substr(mark + 1);
    FakeRequest recorded{req.method, req.path,
                         query,      req.get_header_value("Content-Type"),
                         req.body,   DecodeForm(req.body)};
    if (requests_.size() >= kMaxRecorded) requests_.erase(requests_.begin());
    requests_.push_back(recorded);
    if (auto it = handlers_.find(req.path); it != handlers_.end()) {
      answer = it->second;
      asked = std::move(recorded);
    } else if (auto it = replies_.find(req.path); it != replies_.end()) {
      reply = it->second;
      known = true;
    }
  }
  cv_.notify_all();
  if (answer) {
    reply = answer(asked);
    known = true;
  }
  if (!known) {
    res.status = 404;
    res.set_content("404 page not found", "text/plain");
    return;
  }
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  res.status = reply.status;
  if (reply.drop) {
    // Promise a body, then break off: the client sees the connection end mid-answer.
    res.set_content_provider(1000, reply.contentType,
                             [](size_t, size_t, httplib::DataSink&) { return false; });
  } else if (reply.trickle.count() > 0) {
    auto body = std::make_shared<std::string>(reply.body);
    res.set_chunked_content_provider(
        reply.contentType, [this, body, reply](size_t offset, httplib::DataSink& sink) {
          std::unique_lock lock(mu_);
          if (cv_.wait_for(lock, reply.trickle, [this] { return stopping_; })) return false;
          lock.unlock();
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return sink.write(body->data() + offset, 1);
        });
  } else {
    res.set_content(reply.body, reply.contentType);
  }
}

}  // namespace quorvane::simnet
