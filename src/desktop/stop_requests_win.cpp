// Stop requests on Windows: the console's control events, and for a program without a console
// what is sent to its windows: a close (as `taskkill /PID` asks) and the end of the session.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "base/threads.h"
#include "desktop/hidden_window_win.h"
#include "desktop/stop_requests.h"
#include "desktop/window.h"

namespace quorvane {
namespace {

// The system gives a console-close handler about 5 s before it ends the program anyway.
constexpr auto kCloseGrace = std::chrono::seconds(5);

std::mutex mu;
std::condition_variable changed;
std::optional<std::string> request;
bool handled = false;
enum class StopWindow { kStarting, kReady, kFailed } stopWindowState = StopWindow::kStarting;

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

void Request(const std::string& reason) {
  {
    std::lock_guard lock(mu);
    if (!request) request = reason;
  }
  changed.notify_all();
  CloseWindow();
}

// Until the games are withdrawn: the system ends the program once the handler returns.
void AwaitHandled() {
  std::unique_lock lock(mu);
  changed.wait_for(lock, kCloseGrace, [] { return handled; });
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD type) {
  Request(EventName(type));
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) AwaitHandled();
  return TRUE;
}

LRESULT CALLBACK OnStopWindowMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      Request("a request to close");
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // a sign-out is never held up
    case WM_ENDSESSION:
      if (w != FALSE) {
        Request("the end of the Windows session");
        AwaitHandled();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

// A top-level window that is never shown, with its message loop: it lives as long as the program.
void ServeStopWindow() {
  HWND window = CreateHiddenWindow(L"QuorvaneStop", OnStopWindowMessage);
  {
    std::lock_guard lock(mu);
    stopWindowState = window != nullptr ? StopWindow::kReady : StopWindow::kFailed;
  }
  changed.notify_all();
  if (window == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

void TakeStopRequests() {
  SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C may have been set to be ignored by our parent
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // Without a console (the program is built for the window subsystem), only a window hears what
  // asks it to end. It exists before this returns, so that nothing asked later is lost.
  if (!TryStartDetached("[main] stop requests", ServeStopWindow)) return;
  std::unique_lock lock(mu);
  changed.wait(lock, [] { return stopWindowState != StopWindow::kStarting; });
  if (stopWindowState == StopWindow::kFailed) Log("[main] warning: no window for stop requests");
}

std::string WaitForStopRequest() {
  std::unique_lock lock(mu);
  changed.wait(lock, [] { return request.has_value(); });
  return *request;
}

void RequestStop(const std::string& reason) { Request(reason); }

void StopRequestHandled() {
  {
    std::lock_guard lock(mu);
    handled = true;
  }
  changed.notify_all();
}

}  // namespace quorvane
