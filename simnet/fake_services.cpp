// A fake of the network's web services on loopback.
#include "simnet/fake_services.h"

#include <httplib.h>

#include <stdexcept>

#include "http_server/head_guard.h"
#include "http_server/request_stream.h"

namespace quorvane::simnet {
namespace {

// The connection whose request this task is answering: a trickled or broken answer is written
// on it directly, as the library writes only whole answers.
thread_local TcpConnection* answering = nullptr;

bool WriteText(TcpConnection& connection, std::string_view text) {
  return connection.WriteAll({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
      .has_value();
}

}  // namespace

FakeServices::FakeServices(int port)
    : server_(std::make_unique<http_server::InProcessServer>()),
      guard_(std::make_unique<http_server::HeadGuard>(http_server::HeadGuard::kDefaultLimit,
                                                      "services")) {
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
  // The front reads each request whole within its limit before anything answers it, as the
  // client's own page server does: connections that trickle their requests (from any local
  // user) are closed at the limit and never hold the answers of the others. A connection per
  // request; the port is this server's alone.
  auto front = guard_->Start(
      [this](const std::string& request, TcpConnection& client) {
        answering = &client;
        server_->Answer(request, client);
        answering = nullptr;
      },
      port);
  if (!front) throw std::runtime_error("port " + std::to_string(port) + " is taken");
  port_ = *front;
}

FakeServices::~FakeServices() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  guard_->Stop();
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
    FakeRequest recorded{req.method,
                         req.path,
                         query,
                         req.get_header_value("Content-Type"),
                         req.body,
                         DecodeForm(req.body),
                         req.get_header_value("If-None-Match"),
                         req.get_header_value("If-Modified-Since"),
                         req.get_header_value("Accept-Encoding")};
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
  if (reply.drop || reply.trickle.count() > 0) {
    answerRaw(reply);
    return;
  }
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  res.set_content(reply.body, reply.contentType);
}

void FakeServices::answerRaw(const FakeReply& reply) {
  if (answering == nullptr) return;
  TcpConnection& client = *answering;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                     " Fake\r\nContent-Type: " + reply.contentType + "\r\nConnection: close\r\n";
  if (reply.drop) {
    // Promise a body, then break off: the client sees the connection end mid-answer.
    (void)WriteText(client, head + "Content-Length: 1000\r\n\r\n");
  } else if (WriteText(client, head + "Transfer-Encoding: chunked\r\n\r\n")) {
    // The body one byte per interval, each its own chunk.
    for (char c : reply.body) {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, reply.trickle, [this] { return stopping_; })) break;
      lock.unlock();
      if (!WriteText(client, std::string("1\r\n") + c + "\r\n")) break;
    }
    (void)WriteText(client, "0\r\n\r\n");
  }
  client.Close();  // what the library writes after this goes nowhere
}

}  // namespace quorvane::simnet
