// Starting threads without ever ending the process.
#include "platform/threads.h"

#include <system_error>

#include "platform/log.h"

namespace quorvane {

// Turns the std::system_error of a failed thread start into a log line and an empty result, which
// the detached variant passes on as false.
std::optional<std::thread> TryStartThread(std::string_view what, std::function<void()> task) {
  try {
    return std::thread(std::move(task));
  } catch (const std::system_error& e) {
    Log("{} error: cannot start a task, skipped: {}", what, e.what());
    return std::nullopt;
  }
}

bool TryStartDetached(std::string_view what, std::function<void()> task) {
  auto thread = TryStartThread(what, std::move(task));
  if (!thread) return false;
  // Destroying a std::thread that is still joinable would terminate the process.
  thread->detach();
  return true;
}

}  // namespace quorvane
