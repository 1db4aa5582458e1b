// The host side of a relayed game over real sockets: the host read loop, the reconnection's
// connects, and the clock that gives the relay its time when it asks for it.
#include <array>

#include "platform/log.h"
#include "session/connection.h"

namespace quorvane::session {

void Connection::hostReadLoop(Link link) {
  while (link) {
    readHost(link);
    link = reconnect();
  }
}

// Reads whatever the host has sent, in one call, and hands it to the relay whole. Silence past
// the read deadline counts as a broken link.
void Connection::readHost(const Link& link) {
  std::array<std::uint8_t, 16384> buffer;
  while (true) {
    link->Conn().SetReadDeadline(options_.now() + options_.timings.remoteReadDeadline);
    auto n = link->Conn().ReadSome(buffer);
    auto now = options_.now();
    if (!n || *n == 0) {
      Error why = n ? Error{ErrorCode::kEndOfStream, "EOF"} : n.error();
      step([&](Relay& relay) { relay.OnHostLost(why, now); });
      return;
    }
    bool current = true;
    step([&](Relay& relay) REQUIRES(mu_) {
      relay.OnHostBytes(std::span(buffer).first(*n), now);
      current = remoteConn_ == link && !relay.Closed();
    });
    if (!current) return;  // the relay dropped the link (or the game is over)
  }
}

// While the relay is down: waits for each attempt it asks for and connects for it. The relay
// sends its GPS_RECONNECT on the new link and judges the answer when readHost brings it.
Connection::Link Connection::reconnect() {
  while (true) {
    Clock::time_point at;
    {
      MutexLock lock(mu_);
      auto next = relay_.NextAttempt();
      if (!next) return nullptr;  // the game is over
      at = *next;
    }
    if (sleepUntilClosed(at)) return nullptr;
    bool due = false;
    Ipv4 address;
    int port = 0;
    step([&](Relay& relay) REQUIRES(mu_) {
      due = relay.OnAttemptDue(options_.now());
      address = remoteAddr_;
      port = relay.ReconnectPort();
    });
    if (!due) return nullptr;
    auto conn = TcpConnection::Connect(address, port, options_.timings.reconnectConnectLimit);
    if (!conn) {
      step([&](Relay& relay) { relay.OnConnectFailed(conn.error(), options_.now()); });
      continue;
    }
    auto link = std::make_shared<FrameLink>(std::move(*conn), options_.timings.writeLimit);
    bool up = false;
    step([&](Relay& relay) REQUIRES(mu_) {
      if (relay.Closed()) return;
      remoteConn_ = link;
      relay.OnHostLinkUp();
      up = true;
    });
    if (!up) {
      link->Close();
      return nullptr;
    }
    return link;
  }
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
        auto now = options_.now();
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
    step([&](Relay& relay) { relay.OnTick(options_.now()); });
  }
}

}  // namespace quorvane::session
