// Datagram stand-ins: a recorder that replaces the advertiser's socket in unit tests, and a
// fake LAN game client that listens on a real UDP port on loopback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "protocol/bytes.h"

namespace quorvane::testkit {

struct SentDatagram {
  Ipv4 to;
  int port = 0;
  protocol::Bytes data;
  bool operator==(const SentDatagram&) const = default;
};

class RecordingSender : public DatagramSender {
 public:
  Status SendTo(Ipv4 address, int port, std::span<const std::uint8_t> data) override;
  std::vector<SentDatagram> Take();  // everything sent so far, then forgets it
  // Datagrams to `address` fail with `error` (and are not recorded) until it is empty again.
  void FailTo(Ipv4 address, const std::string& error);

 private:
  std::mutex mu_;
  std::vector<SentDatagram> sent_;
  std::map<std::string, std::string> failing_;  // by the target's dotted form
};

struct ReceivedDatagram {
  Ipv4 from;
  int fromPort = 0;
  protocol::Bytes data;
};

class FakeLanClient {
 public:
  // Binds `port` (0: a free one) and starts recording.
  explicit FakeLanClient(int port = 0);
  ~FakeLanClient();

  int Port() const { return socket_->Port(); }
  // Waits until at least `count` datagrams have arrived.
  bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::vector<ReceivedDatagram> Received();
  // Sends from this client's socket, as a LAN host answering a search would.
  void SendTo(int port, const protocol::Bytes& data);

 private:
  std::unique_ptr<UdpSocket> socket_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ReceivedDatagram> received_;
};

}  // namespace quorvane::testkit
