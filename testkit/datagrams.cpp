// Datagram stand-ins for the LAN.
#include "testkit/datagrams.h"

#include <array>
#include <cstdlib>

namespace quorvane::testkit {

// Stands in for both ends of LAN traffic. The recorder keeps each datagram, or returns the error
// set for its target address whatever the port, until Take empties the record. The client's thread
// appends what its real socket receives and wakes WaitFor; a mutex guards each record.
Status RecordingSender::SendTo(Ipv4 address, int port, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mu_);
  if (auto it = failing_.find(address.ToString()); it != failing_.end()) return Fail(it->second);
  sent_.push_back(SentDatagram{address, port, protocol::Bytes(data.begin(), data.end())});
  return {};
}

void RecordingSender::FailTo(Ipv4 address, const std::string& error) {
  std::lock_guard lock(mu_);
  if (error.empty()) {
    failing_.erase(address.ToString());
  } else {
    failing_[address.ToString()] = error;
  }
}

std::vector<SentDatagram> RecordingSender::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(sent_, {});
}

FakeLanClient::FakeLanClient(int port) {
  auto socket = UdpSocket::Open(port);
  if (!socket) std::abort();
  socket_ = std::move(*socket);
  thread_ = std::thread([this] {
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::array<std::uint8_t, 65536> buffer;
    while (true) {
      auto d = socket_->ReceiveFrom(buffer);
      if (!d) return;
      std::lock_guard lock(mu_);
      received_.push_back(ReceivedDatagram{
          d->from, d->fromPort, protocol::Bytes(buffer.begin(), buffer.begin() + d->size)});
      cv_.notify_all();
    }
  });
}

FakeLanClient::~FakeLanClient() {
  // The thread leaves its loop only when a receive fails, so the close must come before the join,
  // which would otherwise wait forever.
  socket_->Close();
  thread_.join();
}

bool FakeLanClient::WaitFor(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Received datagrams are never removed, so `count` is a total since construction.
  return cv_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

std::vector<ReceivedDatagram> FakeLanClient::Received() {
  std::lock_guard lock(mu_);
  return received_;
}

void FakeLanClient::SendTo(int port, const protocol::Bytes& data) {
  (void)socket_->SendTo(Ipv4::Loopback(), port, data);
}

}  // namespace quorvane::testkit
