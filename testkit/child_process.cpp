// What every system shares of a child process: its gathered output.
#include "testkit/child_process.h"

namespace quorvane::testkit {

// Safe to call from another thread while a test waits in WaitForOutput, since both take mu_.
void ChildProcess::append(const char* data, size_t size) {
  {
    std::lock_guard lock(mu_);
    output_.append(data, size);
  }
  cv_.notify_all();
}

std::optional<std::string> ChildProcess::WaitForOutput(const std::regex& pattern,
                                                       std::chrono::seconds limit) {
  std::unique_lock lock(mu_);
  std::smatch m;
  // Each wake searches the whole output again, so text split between two appends still matches.
  if (!cv_.wait_for(lock, limit, [&] { return std::regex_search(output_, m, pattern); })) {
    return std::nullopt;
  }
  // The matches in m point into output_, so the text is copied out while the lock still keeps
  // append from changing it.
  return m.size() > 1 ? m[1].str() : m[0].str();
}

std::string ChildProcess::Output() {
  std::lock_guard lock(mu_);
  return output_;
}

}  // namespace quorvane::testkit
