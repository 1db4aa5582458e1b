// The socket calls of Windows (Winsock 2).
#include <fmt/format.h>
// The system headers in the order they need one another.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/text_win.h"
#include "net/socket_os.h"

namespace quorvane::socket_os {
namespace {

// Winsock cannot wake a thread blocked in a call on a socket that another thread shuts down,
// so every wait is cut into slices this long and looks at the close flag in between.
constexpr int kCloseCheckMs = 50;

SOCKET S(Handle h) { return static_cast<SOCKET>(h); }

sockaddr_in ToSockaddr(Ipv4 address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  std::memcpy(&sa.sin_addr.s_addr, address.octets.data(), 4);
  return sa;
}

void FromSockaddr(const sockaddr_in& sa, Ipv4& address, int& port) {
  std::memcpy(address.octets.data(), &sa.sin_addr.s_addr, 4);
  port = ntohs(sa.sin_port);
}

bool Started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int Len(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT32_MAX)); }

}  // namespace

int LastError() { return WSAGetLastError(); }

std::string ErrorText(int code) { return WindowsErrorText(static_cast<unsigned long>(code)); }

bool IsInterrupted(int code) { return code == WSAEINTR; }
bool IsWouldBlock(int code) { return code == WSAEWOULDBLOCK; }
bool IsInProgress(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool IsRefused(int code) { return code == WSAECONNREFUSED; }

Result<Handle> Open(Kind kind, bool nonBlocking) {
  if (!Started()) return Fail("socket: Winsock could not be started");
  bool tcp = kind == Kind::kTcp;
  SOCKET s = WSASocketW(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP,
                        nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Fail(fmt::format("socket: {}", ErrorText(LastError())));
  if (!tcp) {
    // Without this, an ICMP "port unreachable" for an earlier datagram fails the next receive.
    BOOL off = FALSE;
    DWORD unused = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &off, sizeof off, nullptr, 0, &unused, nullptr, nullptr);
  }
  // Every socket is non-blocking: Winsock has no per-call "don't wait" for a send, and every
  // other call waits in WaitReady first.
  (void)nonBlocking;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<Handle>(s);
}

void Close(Handle h) { closesocket(S(h)); }
void Shutdown(Handle h, bool both) { shutdown(S(h), both ? SD_BOTH : SD_SEND); }

bool Set(Handle h, Flag flag) {
  BOOL one = TRUE;
  auto value = reinterpret_cast<const char*>(&one);
  switch (flag) {
    case Flag::kNoDelay:
      return setsockopt(S(h), IPPROTO_TCP, TCP_NODELAY, value, sizeof one) == 0;
    case Flag::kBroadcast:
      return setsockopt(S(h), SOL_SOCKET, SO_BROADCAST, value, sizeof one) == 0;
    case Flag::kReuseAddress:
      return setsockopt(S(h), SOL_SOCKET, SO_REUSEADDR, value, sizeof one) == 0;
    case Flag::kOwnAddress:
    case Flag::kExclusiveAddress:
      // SO_REUSEADDR would let another user's process bind the same port and take the
      // connections meant for this one.
      return setsockopt(S(h), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, value, sizeof one) == 0;
  }
  return false;
}

void AfterConnect(Handle) {}

bool Bind(Handle h, Ipv4 address, int port) {
  sockaddr_in sa = ToSockaddr(address, port);
  return ::bind(S(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool Listen(Handle h) { return ::listen(S(h), SOMAXCONN) == 0; }

bool Connect(Handle h, Ipv4 address, int port) {
  sockaddr_in sa = ToSockaddr(address, port);
  return ::connect(S(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

int PendingError(Handle h) {
  int err = 0;
  int len = sizeof err;
  if (getsockopt(S(h), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    return LastError();
  }
  return err;
}

Handle Accept(Handle h) {
  SOCKET s = ::accept(S(h), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoHandle;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<Handle>(s);
}

long Send(Handle h, std::span<const std::uint8_t> data) {
  return ::send(S(h), reinterpret_cast<const char*>(data.data()), Len(data.size()), 0);
}

long Receive(Handle h, std::span<std::uint8_t> buffer) {
  return ::recv(S(h), reinterpret_cast<char*>(buffer.data()), Len(buffer.size()), 0);
}

long SendTo(Handle h, Ipv4 address, int port, std::span<const std::uint8_t> data) {
  sockaddr_in sa = ToSockaddr(address, port);
  return ::sendto(S(h), reinterpret_cast<const char*>(data.data()), Len(data.size()), 0,
                  reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

long ReceiveFrom(Handle h, std::span<std::uint8_t> buffer, Ipv4& from, int& fromPort) {
  sockaddr_in sa{};
  int len = sizeof sa;
  long n = ::recvfrom(S(h), reinterpret_cast<char*>(buffer.data()), Len(buffer.size()), 0,
                      reinterpret_cast<sockaddr*>(&sa), &len);
  // Winsock reports a datagram longer than the buffer as an error, with the buffer filled.
  if (n < 0 && LastError() == WSAEMSGSIZE) n = Len(buffer.size());
  if (n >= 0) FromSockaddr(sa, from, fromPort);
  return n;
}

bool LocalEnd(Handle h, Ipv4& address, int& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (getsockname(S(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  FromSockaddr(sa, address, port);
  return true;
}

// Windows 10's option numbers (ws2ipdef.h and mstcpip.h of newer SDKs; MinGW's headers lack
// them or declare them for newer targets than ours).
constexpr int kTcpKeepIdle = 3, kTcpMaxRt = 5, kTcpKeepCount = 16, kTcpKeepInterval = 17;
constexpr DWORD kSioTcpInfo = _WSAIORW(IOC_VENDOR, 39);

// Probes a second apart; without data in flight the link is dead after the probes go
// unanswered, with data after TCP_MAXRT (whole seconds) of retransmissions.
bool SetDeadLinkLimit(Handle h, int limitMs) {
  DWORD on = 1, idle = 1, interval = 1;
  DWORD seconds = static_cast<DWORD>(std::max(1, (limitMs + 999) / 1000));
  DWORD probes = std::max<DWORD>(1, seconds - 1);
  auto set = [h](int level, int name, DWORD value) {
    return setsockopt(S(h), level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
  };
  return set(SOL_SOCKET, SO_KEEPALIVE, on) && set(IPPROTO_TCP, kTcpKeepIdle, idle) &&
         set(IPPROTO_TCP, kTcpKeepInterval, interval) && set(IPPROTO_TCP, kTcpKeepCount, probes) &&
         set(IPPROTO_TCP, kTcpMaxRt, seconds);
}

// SIO_TCP_INFO's version 0 answer, as Windows 10 1703 gives it (declared by MinGW only for
// newer targets than ours).
struct TcpInfoV0 {
  int state;
  ULONG mss;
  ULONG64 connectionTimeMs;
  BOOLEAN timestampsEnabled;
  ULONG rttUs, minRttUs, bytesInFlight, cwnd, sndWnd, rcvWnd, rcvBuf;
  ULONG64 bytesOut, bytesIn;
  ULONG bytesReordered, bytesRetrans, fastRetrans, dupAcksIn, timeoutEpisodes;
  UCHAR synRetrans;
};

std::optional<std::int64_t> RoundTripMicros(Handle h) {
  DWORD version = 0, returned = 0;
  TcpInfoV0 info{};
  if (WSAIoctl(S(h), kSioTcpInfo, &version, sizeof version, &info, sizeof info, &returned, nullptr,
               nullptr) != 0 ||
      returned < sizeof info) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(info.rttUs);
}

bool PeerEnd(Handle h, Ipv4& address, int& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (getpeername(S(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  if (sa.sin_family != AF_INET) return false;
  FromSockaddr(sa, address, port);
  return true;
}

// select rather than WSAPoll: WSAPoll does not report a connect that failed.
Result<bool> WaitReady(Handle h, bool forWrite, std::optional<int> timeoutMs,
                       const std::atomic<bool>& closed) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs.value_or(0));
  while (true) {
    if (closed.load()) return true;
    int slice = kCloseCheckMs;
    if (timeoutMs) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      slice = static_cast<int>(std::min<std::int64_t>(left.count(), kCloseCheckMs));
    }
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(S(h), &ready);
    FD_SET(S(h), &failed);
    timeval wait{slice / 1000, (slice % 1000) * 1000};
    int rc = forWrite ? select(0, nullptr, &ready, &failed, &wait)
                      : select(0, &ready, nullptr, &failed, &wait);
    if (rc > 0) return true;
    if (rc < 0) return Fail(fmt::format("select: {}", ErrorText(LastError())));
  }
}

}  // namespace quorvane::socket_os
