// The socket calls of POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_os.h"

namespace quorvane::socket_os {
namespace {

// Gives each socket call of socket_os.h its Linux form, as thin wrappers that keep no state of
// their own. Addresses pass through one pair of converters: the port changes byte order, while the
// four octets are copied as they stand, being in network order already. A call that fails leaves
// its code in errno, to be read before another system call replaces it. Stream sends and receives
// return at once, and the waiting is done separately by polling the descriptor.
sockaddr_in ToSockaddr(Ipv4 address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  std::memcpy(&sa.sin_addr.s_addr, address.octets.data(), 4);
  return sa;
}

void FromSockaddr(const sockaddr_in& sa, Ipv4& address, int& port) {
  std::memcpy(address.octets.data(), &sa.sin_addr.s_addr, 4);
  port = ntohs(sa.sin_port);
}

int Fd(Handle h) { return static_cast<int>(h); }

}  // namespace

int LastError() { return errno; }
std::string ErrorText(int code) { return std::strerror(code); }
bool IsInterrupted(int code) { return code == EINTR; }
// POSIX lets the two codes differ, so both are tested.
bool IsWouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK; }
bool IsInProgress(int code) { return code == EINPROGRESS; }
bool IsRefused(int code) { return code == ECONNREFUSED; }

Result<Handle> Open(Kind kind, bool nonBlocking) {
  int type = (kind == Kind::kTcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
  int fd = ::socket(AF_INET, type | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return Fail(fmt::format("socket: {}", std::strerror(errno)));
  return fd;
}

void Close(Handle h) { ::close(Fd(h)); }
// The descriptor stays valid after a shutdown; only Close gives its number back to the system for
// reuse.
void Shutdown(Handle h, bool both) { ::shutdown(Fd(h), both ? SHUT_RDWR : SHUT_WR); }

bool Set(Handle h, Flag flag) {
  int one = 1;
  switch (flag) {
    case Flag::kNoDelay:
      return setsockopt(Fd(h), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    case Flag::kBroadcast:
      return setsockopt(Fd(h), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
    case Flag::kReuseAddress:
    case Flag::kOwnAddress:  // Linux never lets another user bind a port in use
      return setsockopt(Fd(h), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    // Nothing to set: without SO_REUSEADDR a bound port is already exclusive here.
    case Flag::kExclusiveAddress:
      return true;
  }
  return false;
}

// Clears O_NONBLOCK alone and keeps the other status flags. Send and Receive still do not wait,
// since they pass MSG_DONTWAIT on each call.
void AfterConnect(Handle h) { fcntl(Fd(h), F_SETFL, fcntl(Fd(h), F_GETFL) & ~O_NONBLOCK); }

bool Bind(Handle h, Ipv4 address, int port) {
  sockaddr_in sa = ToSockaddr(address, port);
  return ::bind(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool Listen(Handle h) { return ::listen(Fd(h), SOMAXCONN) == 0; }

// On a non-blocking socket, false with EINPROGRESS means the connect is still under way; its
// outcome comes from PendingError once the socket is writable.
bool Connect(Handle h, Ipv4 address, int port) {
  sockaddr_in sa = ToSockaddr(address, port);
  return ::connect(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

int PendingError(Handle h) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call would return 0 even after a failed connect.
  if (getsockopt(Fd(h), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

Handle Accept(Handle h) {
  // The close-on-exec flag is set in the same call, leaving no moment in which a child process
  // could inherit the descriptor.
  int fd = ::accept4(Fd(h), nullptr, nullptr, SOCK_CLOEXEC);
  return fd >= 0 ? fd : kNoHandle;
}

long Send(Handle h, std::span<const std::uint8_t> data) {
  // MSG_NOSIGNAL turns a write to a closed link into an EPIPE error; otherwise SIGPIPE would by
  // default end the process. The count returned may be less than the data's size.
  return ::send(Fd(h), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

long Receive(Handle h, std::span<std::uint8_t> buffer) {
  return ::recv(Fd(h), buffer.data(), buffer.size(), MSG_DONTWAIT);
}

long SendTo(Handle h, Ipv4 address, int port, std::span<const std::uint8_t> data) {
  sockaddr_in sa = ToSockaddr(address, port);
  return ::sendto(Fd(h), data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
                  sizeof sa);
}

long ReceiveFrom(Handle h, std::span<std::uint8_t> buffer, Ipv4& from, int& fromPort) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Without MSG_DONTWAIT this waits on a blocking socket when nothing has come. A result of 0 is
  // an empty datagram, not an end of stream.
  long n =
      ::recvfrom(Fd(h), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n >= 0) FromSockaddr(sa, from, fromPort);
  return n;
}

bool LocalEnd(Handle h, Ipv4& address, int& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  FromSockaddr(sa, address, port);
  return true;
}

// Probes a second apart, the shortest the system allows, so that a probe or its answer lost on
// a lossy path is sent again before the limit; the user timeout then decides, for probes and
// for data alike.
bool SetDeadLinkLimit(Handle h, int limitMs) {
  // Whole seconds, rounded down but at least one probe: 5500 ms gives 5, and 500 ms gives 0,
  // raised to 1.
  int on = 1, idle = 1, interval = 1, probes = std::max(1, limitMs / 1000);
  // In milliseconds, and never 0, which would select the system's default instead of a limit.
  unsigned int timeout = static_cast<unsigned int>(std::max(1, limitMs));
  return setsockopt(Fd(h), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         setsockopt(Fd(h), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
         setsockopt(Fd(h), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
         setsockopt(Fd(h), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
         setsockopt(Fd(h), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) == 0;
}

std::optional<std::int64_t> RoundTripMicros(Handle h) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(Fd(h), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  if (info.tcpi_state != TCP_ESTABLISHED) return std::nullopt;
  return static_cast<std::int64_t>(info.tcpi_rtt);
}

bool PeerEnd(Handle h, Ipv4& address, int& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  if (sa.sin_family != AF_INET) return false;
  FromSockaddr(sa, address, port);
  return true;
}

// A shutdown wakes poll on Linux, so one wait serves, whatever its length.
Result<bool> WaitReady(Handle h, bool forWrite, std::optional<int> timeoutMs,
                       const std::atomic<bool>&) {
  pollfd p{Fd(h), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  while (true) {
    // An empty limit becomes -1, which poll takes as no limit; 0 only looks and returns at once.
    int rc = ::poll(&p, 1, timeoutMs.value_or(-1));
    // Errors and hang-ups count as ready too, so true means the next call will not block, not that
    // it will succeed.
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return Fail(fmt::format("poll: {}", std::strerror(errno)));
  }
}

}  // namespace quorvane::socket_os
