// Detached tasks on a std::thread of their own.
#include "base/threads.h"

namespace quorvane {

bool TryStartDetached(std::string_view what, std::function<void()> task) {
  auto thread = TryStartThread(what, std::move(task));
  if (!thread) return false;
  thread->detach();
  return true;
}

}  // namespace quorvane
