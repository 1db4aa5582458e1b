// Waiting in tests without fixed sleeps: poll a condition up to a deadline, or read until the
// peer ends a connection.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "net/socket.h"

namespace quorvane::testkit {

inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True when the other side closes `conn` (end of stream or a reset) within `limit`, whatever it
// sent before; false when the connection is still open at the deadline.
inline bool PeerCloses(TcpConnection& conn,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  conn.SetReadDeadline(std::chrono::steady_clock::now() + limit);
  std::uint8_t buffer[4096];
  while (true) {
    auto n = conn.ReadSome(buffer);
    if (!n) return n.error().code != ErrorCode::kTimeout;
    if (*n == 0) return true;
  }
}

}  // namespace quorvane::testkit
