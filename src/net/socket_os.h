// The system's socket calls, one name for each, so that socket.cpp is written once for every
// system. Addresses are IPv4 with a port; a failed call returns a negative number (or false) and
// leaves its code for LastError().
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "net/ipv4.h"

namespace quorvane::socket_os {

using Handle = std::intptr_t;  // a descriptor, or a Winsock SOCKET
inline constexpr Handle kNoHandle = -1;

enum class Kind { kTcp, kUdp };
// kReuseAddress shares the port (the LAN port, with a running game). kOwnAddress is a
// listener's: it may bind again at once after a restart, and on Windows no other process, of
// any user, may bind the same port beside it (SO_EXCLUSIVEADDRUSE). kExclusiveAddress keeps
// a socket's port its own on Windows, as every port is elsewhere.
enum class Flag { kNoDelay, kBroadcast, kReuseAddress, kOwnAddress, kExclusiveAddress };

int LastError();
std::string ErrorText(int code);
bool IsInterrupted(int code);  // the call may simply be made again
bool IsWouldBlock(int code);   // a call that must not block could not finish now
bool IsInProgress(int code);   // a connect that goes on in the background
bool IsRefused(int code);      // a connect that nothing listened for

// Not inherited by child processes; a TCP socket may start out non-blocking (for a connect
// with a time limit). Every read, accept and receive waits in WaitReady first, so a socket may
// stay non-blocking for good (on Windows they all are).
Result<Handle> Open(Kind kind, bool nonBlocking = false);
void Close(Handle h);
// Ends both directions (`both`) or the sending one only.
void Shutdown(Handle h, bool both);
bool Set(Handle h, Flag flag);
// After a connect that went on in the background: blocking again where the system allows a
// single call not to wait (POSIX); Windows sockets stay non-blocking.
void AfterConnect(Handle h);
bool Bind(Handle h, Ipv4 address, int port);
bool Listen(Handle h);
bool Connect(Handle h, Ipv4 address, int port);
int PendingError(Handle h);  // the result of a background connect: 0 or an error code
Handle Accept(Handle h);     // kNoHandle on failure

// Never waits: sends what the socket takes now (a would-block error when that is nothing).
long Send(Handle h, std::span<const std::uint8_t> data);
// Never waits either: what has come, 0 at the end of the stream, or a would-block error.
long Receive(Handle h, std::span<std::uint8_t> buffer);
long SendTo(Handle h, Ipv4 address, int port, std::span<const std::uint8_t> data);
// A datagram longer than the buffer is cut to its size.
long ReceiveFrom(Handle h, std::span<std::uint8_t> buffer, Ipv4& from, int& fromPort);
bool LocalEnd(Handle h, Ipv4& address, int& port);

// The kernel declares a TCP link dead once the peer's kernel has acknowledged nothing for
// `limitMs`: keepalive probes find a silent path while nothing is in flight, a bound on
// unacknowledged data finds it while something is. Probes are answered by the peer's kernel,
// so a peer that is merely quiet is never taken for a dead one. False where the system lacks it.
bool SetDeadLinkLimit(Handle h, int limitMs);
// The kernel's smoothed round trip of a TCP link, in microseconds; none where unknown.
std::optional<std::int64_t> RoundTripMicros(Handle h);
bool PeerEnd(Handle h, Ipv4& address, int& port);

// Waits until `h` can be read (or written), without a limit when `timeoutMs` is empty; false
// when the limit passes first. Returns (true) soon after `closed` is set and the socket shut
// down, so that the caller sees the close.
Result<bool> WaitReady(Handle h, bool forWrite, std::optional<int> timeoutMs,
                       const std::atomic<bool>& closed);

}  // namespace quorvane::socket_os
