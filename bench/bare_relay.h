// The reference relays of the benchmarks: copy bytes each way as they come, reading nothing.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"

namespace quorvane::bench {

// What disconnect protection adds to the host's frames of a flood whose frames all have one
// size: an acknowledgement back to the host for each, and the granted empty actions ahead of
// each on its way to the player. A relay that adds it knows where the frames begin from their
// fixed size alone, so it is cheaper than any relay that reads them.
struct ProtectionBytes {
  size_t frameSize = 0;  // 0: add nothing
  int emptyActions = 0;
};

// As much as the client's relay reads from the host at once.
inline constexpr size_t kReadBytes = 256 << 10;

class BareRelay {
 public:
  explicit BareRelay(int hostPort, ProtectionBytes added = {})
      : listener_(std::move(*TcpListener::Listen(0, Ipv4::Loopback()))) {
    thread_ = std::thread([this, hostPort, added] {
      auto local = listener_->Accept();
      if (!local) return;
      auto host = TcpConnection::Connect(Ipv4::Loopback(), hostPort, std::chrono::seconds(2));
      if (!host) return;
      local_ = std::move(*local);
      host_ = std::move(*host);
      std::thread back([this, added] {
        if (added.frameSize > 0) {
          copyAdding(added);
        } else {
          copy(*host_, *local_);
        }
      });
      copy(*local_, *host_);
      back.join();
    });
  }
  ~BareRelay() {
    listener_->Close();
    if (local_) local_->Close();
    if (host_) host_->Close();
    thread_.join();
  }
  int Port() const { return listener_->Port(); }

 private:
  static void copy(TcpConnection& from, TcpConnection& to) {
    std::vector<std::uint8_t> buffer(kReadBytes);
    while (true) {
      auto n = from.ReadSome(buffer);
      if (!n || *n == 0 || !to.WriteAll(std::span(buffer).first(*n))) return;
    }
  }

  // The host's bytes to the player with what protection adds. The acknowledgements carry no
  // count: the benchmark's hosts do not read them.
  void copyAdding(ProtectionBytes added) {
    const auto& empty = protocol::kEmptyAction;
    constexpr size_t kAck = protocol::gps::Ack::kSize;
    std::vector<std::uint8_t> buffer(kReadBytes);
    size_t most = buffer.size() / added.frameSize + 1;  // frames begun in a read
    std::vector<std::uint8_t> out(buffer.size() + most * added.emptyActions * empty.size());
    std::vector<std::uint8_t> acks(most * kAck);
    size_t into = 0;  // bytes of the current frame already copied
    while (true) {
      auto n = host_->ReadSome(buffer);
      if (!n || *n == 0) return;
      std::uint8_t *o = out.data(), *a = acks.data();
      for (size_t at = 0; at < *n;) {
        if (into == 0) {
          for (int e = 0; e < added.emptyActions; ++e, o += empty.size()) {
            std::memcpy(o, empty.data(), empty.size());
          }
          protocol::gps::WriteAck(a, 0);
          a += kAck;
        }
        size_t take = std::min(added.frameSize - into, *n - at);
        std::memcpy(o, buffer.data() + at, take);
        o += take, at += take;
        into = (into + take) % added.frameSize;
      }
      auto sent = [](const std::vector<std::uint8_t>& v, const std::uint8_t* end) {
        return std::span(v.data(), end);
      };
      if (!host_->WriteAll(sent(acks, a)) || !local_->WriteAll(sent(out, o))) return;
    }
  }

  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<TcpConnection> local_, host_;
  std::thread thread_;
};

}  // namespace quorvane::bench
