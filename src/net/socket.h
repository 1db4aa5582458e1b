// TCP and UDP over blocking sockets with deadlines. Close() may be called from any thread: it
// wakes a thread blocked in a read or accept on the same socket; the system's handle itself is
// released only by the destructor, so it can never be reused under a reader's feet.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"
#include "base/timings.h"
#include "net/ipv4.h"
#include "net/socket_os.h"

namespace quorvane {

class Socket {
 public:
  explicit Socket(socket_os::Handle handle) : handle_(handle) {}
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Idempotent; the first call shuts the socket down, which wakes blocked readers.
  void Close();
  bool Closed() const { return closed_.load(); }
  socket_os::Handle Handle() const { return handle_; }
  // Until readable (or writable), the time limit passes (false) or the socket is closed.
  Result<bool> WaitReady(bool forWrite, std::optional<int> timeoutMs) const;

 private:
  socket_os::Handle handle_;
  std::atomic<bool> closed_{false};
};

// A socket's deadline `limit` from now, on the clock the sockets wait by.
inline std::chrono::steady_clock::time_point DeadlineAfter(Duration limit) {
  return std::chrono::steady_clock::now() + limit;
}

class TcpConnection : public ByteSource {
 public:
  explicit TcpConnection(socket_os::Handle handle);

  // Connects with Nagle's algorithm off; no limit means the system's own connect time-out.
  static Result<std::unique_ptr<TcpConnection>> Connect(Ipv4 address, int port,
                                                        std::optional<Duration> limit);
  // How long a connect takes (the handshake's round trip), the connection closed at once
  // without a byte.
  static Result<Duration> TimeHandshake(Ipv4 address, int port, Duration limit);

  // Reads fail with ErrorCode::kTimeout once the deadline has passed with nothing come.
  void SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
  // The same, `limit` from now.
  void SetReadLimit(Duration limit);
  Result<size_t> ReadSome(std::span<std::uint8_t> buffer) override;
  // A reader whose buffer holds this much gets every read straight from the system, copied once.
  static constexpr size_t kReadBufferBytes = size_t{64} * 1024;

  // Writes the whole buffer under the connection's write lock, so that whole frames written
  // from several threads never interleave. With a write limit set, a write that cannot finish
  // within it fails with ErrorCode::kTimeout (the peer stopped reading); so does one that cannot
  // finish by `deadline`, when given.
  Status WriteAll(std::span<const std::uint8_t> data,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  void SetWriteLimit(std::optional<Duration> limit);

  // The kernel ends the link (reads then fail) once the peer has acknowledged nothing for
  // `limit`, whether or not the peer sends anything meanwhile; see socket_os.h. False where the
  // system cannot.
  bool SetDeadLinkLimit(Duration limit);
  // The kernel's smoothed round trip of the link; none where the system does not say.
  std::optional<std::chrono::microseconds> RoundTrip() const;

  void Close() { socket_.Close(); }
  // Ends the sending direction only: the peer reads to the end, then sees the stream end.
  void CloseWrite();
  bool Closed() const { return socket_.Closed(); }
  std::string RemoteAddress() const;  // "a.b.c.d:port"
  std::optional<Ipv4> PeerAddress() const;
  // Both ends of the link, as the system has them; none once it cannot say.
  struct Ends {
    Ipv4 local;
    int localPort = 0;
    Ipv4 peer;
    int peerPort = 0;
  };
  std::optional<Ends> Endpoints() const;

 private:
  Result<size_t> receive(std::span<std::uint8_t> into);

  Socket socket_;
  std::mutex writeMu_;
  std::atomic<std::int64_t> deadlineNs_{0};     // steady clock; 0 = none
  std::atomic<std::int64_t> writeLimitMs_{-1};  // -1 = none
  // Bytes received but not yet read: one recv serves many small frames. One reader at a time.
  std::vector<std::uint8_t> readBuf_;
  size_t readPos_ = 0, readEnd_ = 0;
};

class TcpListener {
 public:
  // Listens on `address` (by default every local address); port 0 lets the system choose.
  static Result<std::unique_ptr<TcpListener>> Listen(int port, Ipv4 address = Ipv4{});
  explicit TcpListener(socket_os::Handle handle) : socket_(handle) {}

  Result<std::unique_ptr<TcpConnection>> Accept();
  int Port() const;
  void Close() { socket_.Close(); }

 private:
  Socket socket_;
};

struct Datagram {
  size_t size = 0;
  Ipv4 from;
  int fromPort = 0;
};

// Where datagrams go; the UDP socket in the program, a recorder in tests.
class DatagramSender {
 public:
  virtual ~DatagramSender() = default;
  virtual Status SendTo(Ipv4 address, int port, std::span<const std::uint8_t> data) = 0;
};

class UdpSocket : public DatagramSender {
 public:
  // Bound to `port` (0: an ephemeral one) on all local addresses, broadcast permitted. A
  // `shared` port may be bound by other programs too (each gets the broadcasts).
  static Result<std::unique_ptr<UdpSocket>> Open(int port = 0, bool shared = false);
  explicit UdpSocket(socket_os::Handle handle) : socket_(handle) {}

  Status SendTo(Ipv4 address, int port, std::span<const std::uint8_t> data) override;
  // A datagram longer than the buffer is cut to its size.
  Result<Datagram> ReceiveFrom(std::span<std::uint8_t> buffer);
  int Port() const;
  void Close() { socket_.Close(); }

 private:
  Socket socket_;
};

}  // namespace quorvane
