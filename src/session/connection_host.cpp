// The host side of a relayed game over real sockets: the host read loop, the reconnection's
// attempts, and the clock that gives the relay its time when it asks for it.
#include <vector>

#include "base/log.h"
#include "session/connection.h"

namespace quorvane::session {

// Reads whatever the host has sent, in one call, and hands it to the relay whole, lent: the
// buffer is read into again only once the relay's actions are done and the loan is over. Silence
// past the read deadline counts as a broken link (the last resort: the kernel's dead-link limit,
// once the relay sets it, notices a silent path long before). A link the relay has dropped is done
// with: what it still brings, and its end, are no longer the game's.
void Connection::readHost(const Link& link) {
  std::vector<std::uint8_t> buffer(kHostReadBytes);
  while (true) {
    link->Conn().SetReadLimit(options_.timings.remoteReadDeadline);
    auto n = link->Conn().ReadSome(buffer);
    auto now = options_.clock->Now();
    if (!n || *n == 0) {
      Error why = n ? Error{ErrorCode::kEndOfStream, "EOF"} : n.error();
      step([&](relay::Relay& relay) REQUIRES(mu_) {
        if (remoteConn_ == link) relay.OnHostLost(why, now);
      });
      return;
    }
    bool current = true;
    step([&](relay::Relay& relay) REQUIRES(mu_) {
      current = remoteConn_ == link && !relay.Closed();
      if (current) relay.OnHostBytes(std::span(buffer).first(*n), now, /*lend=*/true);
    });
    if (!current) return;
  }
}

// One attempt the relay started: connects to the reconnect port within its own limit. The relay
// takes the first to connect (it sends its GPS_RECONNECT on it) and this task then reads that
// link; any other is closed before anything is sent on it.
void Connection::attempt(int id) {
  Ipv4 address;
  int port = 0;
  {
    MutexLock lock(mu_);
    address = remoteAddr_;
    port = relay_.ReconnectPort();
  }
  auto conn = TcpConnection::Connect(address, port, options_.timings.reconnectConnectLimit);
  if (!conn) {
    step([&](relay::Relay& relay) {
      relay.OnConnectFailed(id, conn.error(), options_.clock->Now());
    });
    return;
  }
  auto link = std::make_shared<FrameLink>(std::move(*conn), options_.timings.writeLimit);
  bool taken = false;
  step([&](relay::Relay& relay) REQUIRES(mu_) {
    taken = relay.OnHostLinkUp(id, options_.clock->Now());
    if (taken) remoteConn_ = link;
  });
  if (!taken) {
    link->Close();
    return;
  }
  readHost(link);
}

void Connection::sampleRoundTrip(const Link& link) {
  auto roundTrip = link->Conn().RoundTrip();
  if (!roundTrip) return;
  auto ms = std::chrono::duration_cast<Duration>(*roundTrip + std::chrono::microseconds(500));
  step([&](relay::Relay& relay) REQUIRES(mu_) {
    if (remoteConn_ == link) relay.OnRoundTrip(ms, options_.clock->Now());
  });
}

// The relay's clock: sleeps exactly until the relay's next deadline, or until an event brings an
// earlier one (takeWork wakes it), and lets the relay decide what fell due. Nothing here wakes
// on a fixed period.
void Connection::watchdog() {
  std::optional<Clock::time_point> ticked;  // the deadline last handed to the relay
  while (true) {
    {
      MutexLock lock(mu_);
      while (true) {
        if (relay_.Closed()) return;
        auto next = relay_.NextDeadline();
        // A deadline that a tick did not move would be handed over again and again.
        if (next && next == ticked) next.reset();
        watchdogWakesAt_ = next;
        auto now = options_.clock->Now();
        if (next && now >= *next) {
          ticked = next;
          break;
        }
        if (next) {
          closedCv_.wait_for(mu_, *next - now);
        } else {
          closedCv_.wait(mu_);
        }
      }
    }
    step([&](relay::Relay& relay) { relay.OnTick(options_.clock->Now()); });
  }
}

}  // namespace quorvane::session
