/*
 * Swaps the logger's sink for one that copies each message into a mutex-guarded record, lets tests
 * query copies of that record, and puts the earlier sink back on destruction.
 */
#include "testkit/log_capture.h"

#include <mutex>

namespace quorvane {

struct LogCapture::Captured {
  mutable std::mutex mu;
  std::vector<std::string> all, written;
};

LogCapture::LogCapture() : captured_(std::make_shared<Captured>()) {
  // The lambda holds its own reference to the record instead of this, so the record lasts as long
  // as the sink does.
  replaced_ = SetLogSink([captured = captured_](const LogEvent& event) {
    std::lock_guard lock(captured->mu);
    captured->all.emplace_back(event.message);
    if (event.written != nullptr) captured->written.push_back(*event.written);
  });
}

LogCapture::~LogCapture() { SetLogSink(std::move(replaced_)); }

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(captured_->mu);
  return captured_->all;
}

std::vector<std::string> LogCapture::WrittenLines() const {
  std::lock_guard lock(captured_->mu);
  return captured_->written;
}

bool LogCapture::Contains(std::string_view needle) const { return Count(needle) > 0; }

int LogCapture::Count(std::string_view needle) const {
  int n = 0;
  for (const auto& line : Lines()) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace quorvane
