// Stop requests on Windows: the console's control events.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/stop_requests.h"
#include "platform/window.h"

namespace quorvane {
namespace {

// The system gives a console-close handler about 5 s before it ends the program anyway.
constexpr auto kCloseGrace = std::chrono::seconds(5);

std::mutex mu;
std::condition_variable changed;
std::optional<std::string> request;
bool handled = false;

const char* EventName(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "console closed";
    case CTRL_LOGOFF_EVENT:
      return "logoff";
    default:
      return "shutdown";
  }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD type) {
  {
    std::lock_guard lock(mu);
    if (!request) request = EventName(type);
  }
  changed.notify_all();
  CloseWindow();
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  std::unique_lock lock(mu);
  changed.wait_for(lock, kCloseGrace, [] { return handled; });
  return TRUE;
}

}  // namespace

void TakeStopRequests() {
  SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C may have been set to be ignored by our parent
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::string WaitForStopRequest() {
  std::unique_lock lock(mu);
  changed.wait(lock, [] { return request.has_value(); });
  return *request;
}

void RequestStop(const std::string& reason) {
  {
    std::lock_guard lock(mu);
    if (!request) request = reason;
  }
  changed.notify_all();
  CloseWindow();
}

void StopRequestHandled() {
  {
    std::lock_guard lock(mu);
    handled = true;
  }
  changed.notify_all();
}

}  // namespace quorvane
