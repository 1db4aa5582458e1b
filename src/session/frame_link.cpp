// One TCP link of a relayed game with its queue of outgoing frames.
#include "session/frame_link.h"

#include "platform/log.h"

namespace quorvane::session {

FrameLink::FrameLink(std::unique_ptr<TcpConnection> conn, std::optional<Duration> writeLimit)
    : conn_(std::move(conn)), writeLimit_(writeLimit) {
  conn_->SetWriteLimit(writeLimit);
}

void FrameLink::Push(protocol::Bytes frame) {
  std::lock_guard lock(queueMu_);
  queue_.push_back(std::move(frame));
}

void FrameLink::Flush() {
  std::lock_guard lock(sendMu_);
  WriteQueued();
}

void FrameLink::FlushIfIdle() {
  std::unique_lock lock(sendMu_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // the task that is writing writes these frames too
  conn_->SetWriteLimit(Duration::zero());
  WriteQueued();
}

void FrameLink::WriteQueued() {
  std::optional<std::chrono::steady_clock::time_point> emptyBy;
  if (writeLimit_) emptyBy = std::chrono::steady_clock::now() + *writeLimit_;
  while (true) {
    std::deque<protocol::Bytes> batch;
    {
      std::lock_guard lock(queueMu_);
      batch.swap(queue_);
    }
    if (batch.empty()) return;
    for (const auto& frame : batch) {
      if (auto written = conn_->WriteAll(frame, emptyBy); !written) {
        if (written.error().code != ErrorCode::kClosed) {
          Log("[conn] error writing: {}", written.error().message);
        }
        conn_->Close();
        std::lock_guard lock(queueMu_);
        queue_.clear();
        return;
      }
    }
  }
}

}  // namespace quorvane::session
