// TCP and UDP over blocking sockets with deadlines.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log.h"

namespace quorvane {
namespace {

// Wraps IPv4 sockets so that a thread blocked on one can be stopped from another. Close sets a
// flag and shuts the socket down, which wakes the blocked call; the descriptor itself is released
// only by the destructor. The blocking loops therefore check the flag before the system call and
// again after it, to report "closed" instead of whatever the shutdown caused. The factory
// functions give a new descriptor to its object at once, so an early return closes it. Stream
// reads go through a buffer that Fill refills, while writes go straight to the kernel under a
// mutex.
std::unexpected<Error> SysFail(const char* what) {
  return Fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

sockaddr_in ToSockaddr(Ipv4 address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  // The octets already stand in network order, so they are copied as they are; only the port needs
  // htons.
  std::memcpy(&sa.sin_addr.s_addr, address.octets.data(), 4);
  return sa;
}

int LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // After binding to port 0 this is how the port chosen by the system becomes known. A failure
  // gives 0.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// Small writes go out at once instead of waiting for earlier data to be acknowledged.
void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Waits for the socket to become ready; false on time-out.
Result<bool> WaitReady(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  while (true) {
    int rc = ::poll(&p, 1, timeoutMs);
    // An error or hang-up on the socket counts as ready too; the caller's next system call then
    // reports it. A negative time-out waits without end.
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return SysFail("poll");
  }
}

std::unexpected<Error> ClosedError() {
  return Fail("use of closed network connection", ErrorCode::kClosed);
}

}  // namespace

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

void Socket::Close() {
  // The flag is set before the shutdown, so a woken thread is sure to see it. The descriptor stays
  // open, since its number could otherwise be reused while another thread is still using it.
  if (closed_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
}

TcpConnection::TcpConnection(int fd) : socket_(fd) { SetNoDelay(fd); }

Result<std::unique_ptr<TcpConnection>> TcpConnection::Connect(Ipv4 address, int port,
                                                              std::optional<Duration> limit) {
  // Non-blocking at first, so that connect returns at once and the wait can be limited by poll.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SysFail("socket");
  auto conn = std::make_unique<TcpConnection>(fd);
  sockaddr_in sa = ToSockaddr(address, port);
  std::string target = fmt::format("dial tcp {}:{}", address.ToString(), port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return Fail(fmt::format("{}: {}", target, std::strerror(errno)));
    auto ready = WaitReady(fd, POLLOUT, limit ? static_cast<int>(limit->count()) : -1);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return Fail(fmt::format("{}: i/o timeout", target), ErrorCode::kTimeout);
    int err = 0;
    socklen_t len = sizeof err;
    // Becoming writable only means that the attempt has ended; SO_ERROR tells whether it succeeded
    // or was, say, refused.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return Fail(fmt::format("{}: {}", target, std::strerror(err)));
  }
  // Back to blocking: without a deadline, Fill relies on recv to wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return conn;
}

void TcpConnection::SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  // 0 stands for no deadline, so a time at or before the clock's epoch is stored as 1 and still
  // counts as expired.
  deadlineNs_ = deadline ? std::max<std::int64_t>(1, deadline->time_since_epoch().count()) : 0;
}

Result<size_t> TcpConnection::ReadSome(std::span<std::uint8_t> buffer) {
  if (socket_.Closed()) return ClosedError();  // what is still buffered is not delivered
  // The kernel is asked only when the buffer is used up. With 10 bytes buffered, a caller passing
  // room for 4 gets 4, 4 and 2. A result of 0 means the peer has finished sending, provided the
  // caller's buffer isn't empty. The positions have no lock, so only one thread may read at a
  // time.
  if (readPos_ == readEnd_) {
    auto n = Fill();
    if (!n || *n == 0) return n;
  }
  size_t n = std::min(buffer.size(), readEnd_ - readPos_);
  std::memcpy(buffer.data(), readBuf_.data() + readPos_, n);
  readPos_ += n;
  return n;
}

Result<size_t> TcpConnection::Fill() {
  constexpr size_t kReadBufferBytes = 64 * 1024;
  if (readBuf_.empty()) readBuf_.resize(kReadBufferBytes);
  // Emptied before anything can fail, so an error leaves no old bytes to be delivered again.
  readPos_ = readEnd_ = 0;
  while (true) {
    if (socket_.Closed()) return ClosedError();
    if (std::int64_t ns = deadlineNs_.load(); ns != 0) {
      auto left = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)) -
                  std::chrono::steady_clock::now();
      // Rounded up: with 0.3 ms left this waits 1 ms, where rounding down would give 0 and time
      // out early.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      if (ms <= 0) return Fail("read: i/o timeout", ErrorCode::kTimeout);
      auto ready = WaitReady(socket_.fd(), POLLIN, static_cast<int>(ms));
      if (!ready) return std::unexpected(ready.error());
      if (!*ready) continue;  // the loop re-checks the deadline, which may have moved
    }
    ssize_t n = ::recv(socket_.fd(), readBuf_.data(), readBuf_.size(), 0);
    if (n > 0) {
      readEnd_ = static_cast<size_t>(n);
      return readEnd_;
    }
    // recv also returns 0 after our own shutdown; the flag tells that from the peer's end of
    // stream.
    if (n == 0) return socket_.Closed() ? ClosedError() : Result<size_t>(0);
    if (errno == EINTR) continue;
    if (socket_.Closed()) return ClosedError();
    return SysFail("read");
  }
}

// The peer sees the end of the stream, while reading from it goes on.
void TcpConnection::CloseWrite() { ::shutdown(socket_.fd(), SHUT_WR); }

void TcpConnection::SetWriteLimit(std::optional<Duration> limit) {
  // -1 means no limit. A limit of 0 sends only what the kernel accepts without waiting.
  writeLimitMs_ = limit ? std::max<std::int64_t>(0, limit->count()) : -1;
}

Status TcpConnection::WriteAll(std::span<const std::uint8_t> data) {
  // Held for the whole of data, so that writes from several threads don't interleave. The limit is
  // read afterwards, so waiting for the lock doesn't count towards it. After an error, part of the
  // data may already have been sent.
  std::lock_guard lock(writeMu_);
  std::int64_t limitMs = writeLimitMs_.load();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. MSG_DONTWAIT affects this
  // call alone, so reads on the same socket still block.
  int flags = MSG_NOSIGNAL | (limitMs >= 0 ? MSG_DONTWAIT : 0);
  size_t done = 0;
  while (done < data.size()) {
    if (socket_.Closed()) return ClosedError();
    ssize_t n = ::send(socket_.fd(), data.data() + done, data.size() - done, flags);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SysFail("write");
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail("write: i/o timeout", ErrorCode::kTimeout);
    auto ready = WaitReady(socket_.fd(), POLLOUT, static_cast<int>(left.count()));
    // A wait that timed out isn't handled here: send is tried once more, and the check above then
    // ends the loop.
    if (!ready) return std::unexpected(ready.error());
  }
  return {};
}

std::optional<Ipv4> TcpConnection::PeerAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(socket_.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  if (sa.sin_family != AF_INET) return std::nullopt;
  Ipv4 ip;
  std::memcpy(ip.octets.data(), &sa.sin_addr.s_addr, 4);
  return ip;
}

std::string TcpConnection::RemoteAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(socket_.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "?";
  Ipv4 ip;
  std::memcpy(ip.octets.data(), &sa.sin_addr.s_addr, 4);
  return fmt::format("{}:{}", ip.ToString(), ntohs(sa.sin_port));
}

Result<std::unique_ptr<TcpListener>> TcpListener::Listen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SysFail("socket");
  auto listener = std::make_unique<TcpListener>(fd);
  int one = 1;
  // Must come before bind; it lets a restarted program take the port while old connections linger
  // in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The all-zero address listens on every interface.
  sockaddr_in sa = ToSockaddr(Ipv4{}, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    return Fail(fmt::format("listen tcp :{}: bind: {}", port, std::strerror(errno)));
  }
  if (::listen(fd, SOMAXCONN) != 0) return SysFail("listen");
  return listener;
}

Result<std::unique_ptr<TcpConnection>> TcpListener::Accept() {
  while (true) {
    if (socket_.Closed()) return ClosedError();
    int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::make_unique<TcpConnection>(fd);
    if (errno == EINTR) continue;
    // The shutdown makes accept fail, which is a normal close and not a system error.
    if (socket_.Closed()) return ClosedError();
    return SysFail("accept");
  }
}

int TcpListener::Port() const { return LocalPort(socket_.fd()); }

Result<std::unique_ptr<UdpSocket>> UdpSocket::Open(int port, bool shared) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SysFail("socket");
  auto udp = std::make_unique<UdpSocket>(fd);
  int one = 1;
  // Without this option the system refuses to send to broadcast addresses.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    return SysFail("setsockopt SO_BROADCAST");
  }
  // Lets several sockets bind the same port, if the others set the option too.
  if (shared && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return SysFail("setsockopt SO_REUSEADDR");
  }
  sockaddr_in sa = ToSockaddr(Ipv4{}, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return SysFail("bind");
  return udp;
}

Status UdpSocket::SendTo(Ipv4 address, int port, std::span<const std::uint8_t> data) {
  sockaddr_in sa = ToSockaddr(address, port);
  // A datagram goes out whole or not at all, so there is no loop for the rest.
  ssize_t n = ::sendto(socket_.fd(), data.data(), data.size(), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (n < 0) return SysFail("sendto");
  return {};
}

Result<Datagram> UdpSocket::ReceiveFrom(std::span<std::uint8_t> buffer) {
  while (true) {
    if (socket_.Closed()) return ClosedError();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0 && errno == EINTR) continue;
    // Checked before n is used: a shutdown can end recvfrom with 0, which would look like an empty
    // datagram.
    if (socket_.Closed()) return ClosedError();
    if (n < 0) return SysFail("recvfrom");
    Datagram d;
    // A datagram longer than the buffer is cut, and size counts only the bytes that fitted.
    d.size = static_cast<size_t>(n);
    std::memcpy(d.from.octets.data(), &sa.sin_addr.s_addr, 4);
    d.fromPort = ntohs(sa.sin_port);
    return d;
  }
}

int UdpSocket::Port() const { return LocalPort(socket_.fd()); }

}  // namespace quorvane
