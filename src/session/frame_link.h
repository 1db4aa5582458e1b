// One TCP link of a relayed game with its queue of outgoing frames. Frames are queued in order
// under any lock (the queue's own lock is taken last and held only to push or pop) and written
// outside the game's lock by whichever task flushes, one writer at a time. The queue must empty
// within the link's write limit: a peer that stops reading, or reads a trickle, breaks its own
// link; it never freezes the game.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "platform/socket.h"
#include "protocol/bytes.h"

namespace quorvane::session {

class FrameLink {
 public:
  FrameLink(std::unique_ptr<TcpConnection> conn, std::optional<Duration> writeLimit);

  TcpConnection& conn() { return *conn_; }

  // Queues a frame; cheap, never blocks on the network.
  void Push(protocol::Bytes frame);
  // Writes every queued frame in order, frames queued meanwhile too. A write that fails, or a
  // queue that does not empty within the write limit, closes the link (its reader then sees it
  // broken) and drops what was queued.
  void Flush();
  // Writes what is queued only if no other task is writing, and without waiting for a peer that
  // does not read; for the last words before the link is closed.
  void FlushIfIdle();
  void Close() { conn_->Close(); }

 private:
  void WriteQueued();  // with sendMu_ held

  std::unique_ptr<TcpConnection> conn_;
  const std::optional<Duration> writeLimit_;
  std::mutex queueMu_;
  std::deque<protocol::Bytes> queue_;
  std::mutex sendMu_;
};

}  // namespace quorvane::session
