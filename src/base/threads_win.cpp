// Detached tasks on Windows, on threads that the C runtime starts itself. MinGW's threads
// library lets a detach race with the start of its thread: under load a task now and then never
// ran, or ran with a freed argument and crashed the program (under Wine on busy cores, half of
// the runs of 5000 detached std::threads lost one or crashed; none of 70 000 started this way).
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/threads.h"

namespace quorvane {
namespace {

using Task = std::function<void()>;

unsigned __stdcall RunTask(void* given) {
  std::unique_ptr<Task> task(static_cast<Task*>(given));
  (*task)();
  return 0;
}

}  // namespace

bool TryStartDetached(std::string_view what, std::function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  uintptr_t thread = _beginthreadex(nullptr, 0, RunTask, owned.get(), 0, nullptr);
  if (thread == 0) {
    LogSkippedTask(what, std::strerror(errno));
    return false;
  }
  owned.release();  // the thread's own now
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

}  // namespace quorvane
