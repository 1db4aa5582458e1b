// The reference relay of the benchmarks: copies bytes each way as they come, reading nothing.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace quorvane::bench {

// Accepts a single loopback connection, dials the host port for it, then copies bytes each way on
// its own thread until both directions have ended.
class BareRelay {
 public:
  explicit BareRelay(int hostPort)
      : listener_(std::move(*TcpListener::Listen(0, Ipv4::Loopback()))) {
    thread_ = std::thread([this, hostPort] {
      auto local = listener_->Accept();
      if (!local) return;
      auto host = TcpConnection::Connect(Ipv4::Loopback(), hostPort, std::chrono::seconds(2));
      if (!host) return;
      local_ = std::move(*local);
      host_ = std::move(*host);
      std::thread back([this] { copy(*host_, *local_); });
      copy(*local_, *host_);
      // Destroying a thread that is still joinable would terminate the program.
      back.join();
    });
  }
  ~BareRelay() {
    listener_->Close();
    if (local_) local_->Close();
    if (host_) host_->Close();
    // The thread works on this object's members, so it must end before they are destroyed.
    thread_.join();
  }
  int Port() const { return listener_->Port(); }

 private:
  static void copy(TcpConnection& from, TcpConnection& to) {
    // 65,536 bytes, so one read has room for a whole 65,520-byte write of the floods.
    std::vector<std::uint8_t> buffer(64 << 10);
    while (true) {
      auto n = from.ReadSome(buffer);
      if (!n || *n == 0 || !to.WriteAll(std::span(buffer).first(*n))) return;
    }
  }

  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<TcpConnection> local_, host_;
  std::thread thread_;
};

}  // namespace quorvane::bench
