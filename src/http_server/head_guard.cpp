// The front of the UI server.
#include "http_server/head_guard.h"

#include "base/log.h"
#include "base/text.h"
#include "base/threads.h"

namespace quorvane::http_server {
namespace {

// A page that stops reading its answer gives up its connection after this.
constexpr auto kWriteLimit = std::chrono::seconds(15);

}  // namespace

std::optional<size_t> AnnouncedBodyLength(std::string_view head) {
  size_t length = 0;
  for (std::string_view line : Split(head, '\n')) {
    std::string lower = LowerAscii(TrimSpace(line));
    if (lower.starts_with("transfer-encoding:")) return std::nullopt;
    if (!lower.starts_with("content-length:")) continue;
    auto value = ParseInteger<size_t>(TrimSpace(std::string_view(lower).substr(15)));
    if (!value) return std::nullopt;  // the server behind refuses it
    length = *value;
  }
  return length;
}

Result<int> HeadGuard::Start(Handler handler, int port) {
  handler_ = std::move(handler);
  auto listener = TcpListener::Listen(port, Ipv4::Loopback());
  if (!listener) return std::unexpected(listener.error());
  listener_ = std::move(*listener);
  port = listener_->Port();
  auto thread = TryStartThread("[" + name_ + "] front", [this] { acceptLoop(); });
  if (!thread) return Fail("the local webserver's front could not start");
  acceptThread_ = std::move(*thread);
  return port;
}

void HeadGuard::Stop() {
  if (stopping_.exchange(true)) return;
  if (listener_) listener_->Close();
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard lock(liveMu_);
    for (auto& weak : live_) {
      if (auto c = weak.lock()) c->Close();
    }
  }
  tasks_.Wait();
}

void HeadGuard::keep(const std::shared_ptr<TcpConnection>& conn) {
  std::lock_guard lock(liveMu_);
  std::erase_if(live_, [](const auto& weak) { return weak.expired(); });
  live_.push_back(conn);
}

void HeadGuard::acceptLoop() {
  while (!stopping_) {
    auto accepted = listener_->Accept();
    if (!accepted) {
      if (accepted.error().code == ErrorCode::kClosed || stopping_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // out of descriptors
      continue;
    }
    if (serving_.load() >= kMaxServing) continue;  // closed as it goes out of scope
    std::shared_ptr<TcpConnection> client = std::move(*accepted);
    keep(client);
    auto place = waiting_->Take();
    place.slot.OnEvicted([weak = std::weak_ptr<TcpConnection>(client)] {
      if (auto c = weak.lock()) c->Close();
    });
    ++serving_;
    bool started = tasks_.Run(
        [this, client, slot = std::make_shared<WaitingPlace>(std::move(place.slot))] {
          serve(client, std::move(*slot));
          --serving_;
        },
        "[" + name_ + "] request");
    if (!started) --serving_;  // no thread to spare: the connection is closed
  }
}

void HeadGuard::serve(const std::shared_ptr<TcpConnection>& client, WaitingPlace place) {
  auto request = readRequest(*client);
  place.Release();
  if (request && !stopping_) {
    client->SetReadDeadline(std::nullopt);
    client->SetWriteLimit(kWriteLimit);
    handler_(*request, *client);
  }
  client->Close();
}

std::optional<std::string> HeadGuard::readRequest(TcpConnection& client) {
  client.SetReadLimit(limit_);
  std::string request;
  std::uint8_t buffer[16 * 1024];
  std::optional<size_t> wanted;  // head and body, once the head is whole
  while (!wanted || request.size() < *wanted) {
    auto n = client.ReadSome(buffer);
    if (!n && n.error().code == ErrorCode::kTimeout) {
      Log("[{}] closed a connection whose request did not arrive within {} ms", name_,
          std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count());
    }
    if (!n || *n == 0) return std::nullopt;  // too late, broken, or the client went away
    request.append(reinterpret_cast<const char*>(buffer), *n);
    if (request.size() > kMaxRequestBytes && !wanted) return std::nullopt;
    if (wanted) continue;
    size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    auto body = AnnouncedBodyLength(std::string_view(request).substr(0, end));
    // A body of unknown or refused length goes on unread: the server behind answers at once.
    if (!body || *body > kMaxRequestBytes) return request;
    wanted = end + 4 + *body;
  }
  return request;
}

}  // namespace quorvane::http_server
