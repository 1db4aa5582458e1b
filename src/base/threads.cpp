// Starting threads without ever ending the process.
#include "base/threads.h"

#include <system_error>

#include "base/log.h"

namespace quorvane {

void LogSkippedTask(std::string_view what, std::string_view why) {
  Log("{} error: cannot start a task, skipped: {}", what, why);
}

// The thread comes back joinable: the caller must join or detach it before it is destroyed, or
// std::terminate ends the process.
std::optional<std::thread> TryStartThread(std::string_view what, std::function<void()> task) {
  try {
    return std::thread(std::move(task));
  } catch (const std::system_error& e) {
    LogSkippedTask(what, e.what());
    return std::nullopt;
  }
}

}  // namespace quorvane
