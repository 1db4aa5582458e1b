// TCP and UDP over blocking sockets with deadlines, on the system's calls in socket_os.
#include "net/socket.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"

namespace quorvane {
namespace os = socket_os;
namespace {

std::unexpected<Error> SysFail(const std::string& what, int code = os::LastError()) {
  return Fail(fmt::format("{}: {}", what, os::ErrorText(code)),
              os::IsRefused(code) ? ErrorCode::kRefused : ErrorCode::kOther);
}

std::unexpected<Error> ClosedError() {
  return Fail("use of closed network connection", ErrorCode::kClosed);
}

int LocalPort(os::Handle h) {
  Ipv4 address;
  int port = 0;
  return os::LocalEnd(h, address, port) ? port : 0;
}

// Rounded up, so 0.2 ms left gives 1 and not 0, which callers take as expired. A deadline long
// past gives 0, one too far off INT32_MAX.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
}

}  // namespace

Socket::~Socket() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
}

void Socket::Close() {
  // The flag is set before the shutdown, so a thread woken by it finds Closed() true and reports
  // kClosed instead of an end of stream or a system error.
  if (closed_.exchange(true)) return;
  os::Shutdown(handle_, true);
}

Result<bool> Socket::WaitReady(bool forWrite, std::optional<int> timeoutMs) const {
  return os::WaitReady(handle_, forWrite, timeoutMs, closed_);
}

// Connect and Accept both construct through here, so dialled and accepted links alike have the
// option set.
TcpConnection::TcpConnection(os::Handle h) : socket_(h) { os::Set(h, os::Flag::kNoDelay); }

Result<std::unique_ptr<TcpConnection>> TcpConnection::Connect(Ipv4 address, int port,
                                                              std::optional<Duration> limit) {
  auto h = os::Open(os::Kind::kTcp, true);
  if (!h) return std::unexpected(h.error());
  // From here the connection owns the handle, so every early return below closes it through the
  // destructor.
  auto conn = std::make_unique<TcpConnection>(*h);
  std::string target = fmt::format("dial tcp {}:{}", address.ToString(), port);
  if (!os::Connect(*h, address, port)) {
    int err = os::LastError();
    if (!os::IsInProgress(err)) return SysFail(target, err);
    auto limitMs = limit ? std::optional<int>(static_cast<int>(limit->count())) : std::nullopt;
    auto ready = conn->socket_.WaitReady(true, limitMs);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return Fail(fmt::format("{}: i/o timeout", target), ErrorCode::kTimeout);
    // A socket turns writable when the attempt fails as well as when it succeeds; only the pending
    // error tells a refused connection from an open one.
    if (int pending = os::PendingError(*h); pending != 0) return SysFail(target, pending);
  }
  os::AfterConnect(*h);
  return conn;
}

Result<Duration> TcpConnection::TimeHandshake(Ipv4 address, int port, Duration limit) {
  auto began = std::chrono::steady_clock::now();
  auto conn = Connect(address, port, limit);
  if (!conn) return std::unexpected(conn.error());
  auto took = std::chrono::steady_clock::now() - began;
  (*conn)->Close();
  return std::chrono::duration_cast<Duration>(took);
}

bool TcpConnection::SetDeadLinkLimit(Duration limit) {
  return os::SetDeadLinkLimit(socket_.Handle(), static_cast<int>(limit.count()));
}

std::optional<std::chrono::microseconds> TcpConnection::RoundTrip() const {
  auto us = os::RoundTripMicros(socket_.Handle());
  if (!us) return std::nullopt;
  return std::chrono::microseconds(*us);
}

void TcpConnection::SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Zero is kept for "no deadline", so a time point at or before the clock's epoch is stored as 1
  // and still counts as long past.
  deadlineNs_ = deadline ? std::max<std::int64_t>(1, deadline->time_since_epoch().count()) : 0;
}

void TcpConnection::SetReadLimit(Duration limit) {
  SetReadDeadline(std::chrono::steady_clock::now() + limit);
}

// Serves leftovers first and asks the system only once they are used up. If 100 bytes arrive and
// the caller has room for 40, successive calls return 40, 40 and 20, and the next one receives
// again. Leftovers are handed out without a look at the deadline, which only receive() checks.
Result<size_t> TcpConnection::ReadSome(std::span<std::uint8_t> buffer) {
  if (socket_.Closed()) return ClosedError();  // what is still buffered is not delivered
  if (readPos_ == readEnd_) {
    // A reader with room for a whole buffer's worth gets the bytes straight from the system.
    if (buffer.size() >= kReadBufferBytes) return receive(buffer);
    if (readBuf_.empty()) readBuf_.resize(kReadBufferBytes);
    readPos_ = readEnd_ = 0;
    auto n = receive(readBuf_);
    // On failure or end of stream both positions stay 0, so the buffer still counts as empty and
    // the next call goes back to the system.
    if (!n || *n == 0) return n;
    readEnd_ = *n;
  }
  size_t n = std::min(buffer.size(), readEnd_ - readPos_);
  std::memcpy(buffer.data(), readBuf_.data() + readPos_, n);
  readPos_ += n;
  return n;
}

// Bytes already waiting are taken at once, without asking the system whether any are; only an
// empty socket is waited on. Past the deadline nothing is read, waiting or not.
Result<size_t> TcpConnection::receive(std::span<std::uint8_t> into) {
  while (true) {
    if (socket_.Closed()) return ClosedError();
    std::optional<int> waitMs;
    // Loaded afresh on each pass, because another thread may call SetReadDeadline. A wait already
    // under way keeps the limit it began with.
    if (std::int64_t ns = deadlineNs_.load(); ns != 0) {
      waitMs =
          MillisecondsUntil(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
      if (*waitMs <= 0) return Fail("read: i/o timeout", ErrorCode::kTimeout);
    }
    long n = os::Receive(socket_.Handle(), into);
    if (n > 0) return static_cast<size_t>(n);
    // The shutdown in Close() can also make a receive return 0, so the flag separates our own
    // close from the peer ending its stream.
    if (n == 0) return socket_.Closed() ? ClosedError() : Result<size_t>(0);
    int err = os::LastError();
    if (socket_.Closed()) return ClosedError();
    if (os::IsInterrupted(err)) continue;
    if (!os::IsWouldBlock(err)) return SysFail("read", err);
    auto ready = socket_.WaitReady(false, waitMs);
    if (!ready) return std::unexpected(ready.error());
    // Not ready: the loop re-checks the deadline, which may have moved.
  }
}

// Leaves the closed flag alone, so this side can go on reading what the peer still sends.
void TcpConnection::CloseWrite() { os::Shutdown(socket_.Handle(), false); }

void TcpConnection::SetWriteLimit(std::optional<Duration> limit) {
  // A negative limit becomes 0, since -1 means none. With 0, a write succeeds only if the system
  // takes all of it without a wait.
  writeLimitMs_ = limit ? std::max<std::int64_t>(0, limit->count()) : -1;
}

Status TcpConnection::WriteAll(std::span<const std::uint8_t> data,
                               std::optional<std::chrono::steady_clock::time_point> until) {
  std::lock_guard lock(writeMu_);
  std::int64_t limitMs = writeLimitMs_.load();
  // The write limit starts once the lock is held, so time spent behind another writer does not
  // count against it; `until` is a fixed moment and runs on meanwhile. With a limit of 5000 ms and
  // `until` 2 s away, the earlier one, 2 s, wins. Without a limit, `until` stands alone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  if (until) {
    deadline = limitMs >= 0 ? std::min(deadline, *until) : *until;
    limitMs = 0;  // bounded: by the deadline
  }
  size_t done = 0;
  // The deadline matters only when the system will take no more; bytes it accepts at once go out
  // even past it. An error after the first send leaves the peer with part of the data, and the
  // caller is not told how much.
  while (done < data.size()) {
    if (socket_.Closed()) return ClosedError();
    long n = os::Send(socket_.Handle(), data.subspan(done));
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int err = os::LastError();
    if (os::IsInterrupted(err)) continue;
    if (socket_.Closed()) return ClosedError();  // a Close from another thread broke the send
    if (!os::IsWouldBlock(err)) return SysFail("write", err);
    std::optional<int> waitMs;
    if (limitMs >= 0) {
      waitMs = MillisecondsUntil(deadline);
      if (*waitMs <= 0) return Fail("write: i/o timeout", ErrorCode::kTimeout);
    }
    // A wait that runs out is not handled here: the loop tries one more send, and the deadline
    // check above then reports the timeout.
    auto ready = socket_.WaitReady(true, waitMs);
    if (!ready) return std::unexpected(ready.error());
  }
  return {};
}

std::optional<Ipv4> TcpConnection::PeerAddress() const {
  Ipv4 ip;
  int port = 0;
  if (!os::PeerEnd(socket_.Handle(), ip, port)) return std::nullopt;
  return ip;
}

std::optional<TcpConnection::Ends> TcpConnection::Endpoints() const {
  Ends ends;
  if (!os::LocalEnd(socket_.Handle(), ends.local, ends.localPort) ||
      !os::PeerEnd(socket_.Handle(), ends.peer, ends.peerPort)) {
    return std::nullopt;
  }
  return ends;
}

std::string TcpConnection::RemoteAddress() const {
  Ipv4 ip;
  int port = 0;
  if (!os::PeerEnd(socket_.Handle(), ip, port)) return "?";
  return fmt::format("{}:{}", ip.ToString(), port);
}

Result<std::unique_ptr<TcpListener>> TcpListener::Listen(int port, Ipv4 address) {
  auto h = os::Open(os::Kind::kTcp);
  if (!h) return std::unexpected(h.error());
  auto listener = std::make_unique<TcpListener>(*h);
  // Set before Bind, because address options govern whether the bind itself is allowed.
  if (!os::Set(*h, os::Flag::kOwnAddress)) return SysFail("setsockopt");
  if (!os::Bind(*h, address, port)) {
    return SysFail(fmt::format("listen tcp {}:{}: bind", address.ToString(), port));
  }
  if (!os::Listen(*h)) return SysFail("listen");
  return listener;
}

Result<std::unique_ptr<TcpConnection>> TcpListener::Accept() {
  while (true) {
    if (socket_.Closed()) return ClosedError();
    // Waits without a limit, so only a connection, an error or Close() ends it. The flag is
    // checked again afterwards, as Close() may be what ended the wait.
    auto ready = socket_.WaitReady(false, std::nullopt);
    if (!ready) return std::unexpected(ready.error());
    if (socket_.Closed()) return ClosedError();
    os::Handle h = os::Accept(socket_.Handle());
    if (h != os::kNoHandle) return std::make_unique<TcpConnection>(h);
    int err = os::LastError();
    // A caller may give up between the wait and the accept, leaving nothing to take; that sends
    // the loop back to waiting and is no error.
    if (os::IsInterrupted(err) || os::IsWouldBlock(err)) continue;
    if (socket_.Closed()) return ClosedError();
    return SysFail("accept", err);
  }
}

int TcpListener::Port() const { return LocalPort(socket_.Handle()); }

Result<std::unique_ptr<UdpSocket>> UdpSocket::Open(int port, bool shared) {
  auto h = os::Open(os::Kind::kUdp);
  if (!h) return std::unexpected(h.error());
  auto udp = std::make_unique<UdpSocket>(*h);
  if (!os::Set(*h, os::Flag::kBroadcast)) return SysFail("setsockopt SO_BROADCAST");
  // Exactly one of the two options is set, and before Bind, since it decides whether the port can
  // be shared.
  if (!os::Set(*h, shared ? os::Flag::kReuseAddress : os::Flag::kExclusiveAddress)) {
    return SysFail("setsockopt");
  }
  if (!os::Bind(*h, Ipv4{}, port)) return SysFail("bind");
  return udp;
}

Status UdpSocket::SendTo(Ipv4 address, int port, std::span<const std::uint8_t> data) {
  // One attempt, with no wait or retry: whatever the system refuses comes back to the caller as an
  // error.
  if (os::SendTo(socket_.Handle(), address, port, data) < 0) return SysFail("sendto");
  return {};
}

Result<Datagram> UdpSocket::ReceiveFrom(std::span<std::uint8_t> buffer) {
  while (true) {
    if (socket_.Closed()) return ClosedError();
    auto ready = socket_.WaitReady(false, std::nullopt);
    if (!ready) return std::unexpected(ready.error());
    if (socket_.Closed()) return ClosedError();
    Datagram d;
    long n = os::ReceiveFrom(socket_.Handle(), buffer, d.from, d.fromPort);
    int err = n < 0 ? os::LastError() : 0;
    if (n < 0 && (os::IsInterrupted(err) || os::IsWouldBlock(err))) continue;
    // Zero bytes is a valid, empty datagram here, not an end of stream. A shutdown may look the
    // same, so the flag is checked before the result is believed.
    if (socket_.Closed()) return ClosedError();
    if (n < 0) return SysFail("recvfrom", err);
    d.size = static_cast<size_t>(n);
    return d;
  }
}

// Asks the system instead of remembering the argument of Open, so a socket opened with port 0
// reports the port it was really given; 0 means the system could not say.
int UdpSocket::Port() const { return LocalPort(socket_.Handle()); }

}  // namespace quorvane
