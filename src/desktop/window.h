// The window on the UI server's address. Its event loop runs on the calling (main) thread.
//
// Linux: a GTK 3 window with a WebKit view; no other thread touches GTK. The browser engine
// lives in a module of its own (libquorvane_window.so), loaded only when a window is opened, so
// that a client without a window never maps GTK or WebKit. It is looked for at
// $QUORVANE_WINDOW_MODULE, beside the program, and in ../lib/quorvane from the program.
//
// Windows: the page in the user's browser (Edge's app mode when installed) and an icon in the
// notification area with "Open Quorvane" and "Quit" (window_win.cpp).
#pragma once

#include <functional>
#include <string>

namespace quorvane {

struct WindowSettings {
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool debug = true;  // the web view's developer extras
  // What the player's own close (the window's close button; on Windows the icon's "Quit") must
  // ask first, or empty: closing then goes ahead. Asked on the GUI thread. A stop request or
  // CloseWindow never asks.
  std::function<std::string()> closeQuestion;
  // Windows: the user signs out or the system shuts down. Runs on the GUI thread, and the
  // system may end the program as soon as it returns: it withdraws the games itself.
  std::function<void()> onSessionEnd;
};

enum class WindowOutcome {
  kClosed,       // the window was shown and has been closed
  kNoDisplay,    // no display could be opened
  kUnavailable,  // the window module could not be loaded (logged)
};

// Opens the window and runs its event loop until the user closes it (on Windows: chooses
// "Quit"), CloseWindow is called, or a stop request arrives (stop_requests.h). Returns at once
// when there is no window to show.
WindowOutcome RunWindow(const WindowSettings& settings);

// Asks the window to close; safe from any thread (handed to the GUI thread).
void CloseWindow();

// Brings the window with the page to the front (on Windows: opens the page in the browser, as
// a click on the icon does); false when no window is shown. Safe from any thread.
bool PresentWindow();

// Opens `address` in the user's browser (on Windows Edge's app mode when installed), without
// waiting for it; failures are logged without the address, which carries the page's key. False
// when it is known not to have opened (no browser opener, no display to show one on).
bool OpenInBrowser(const std::string& address);

}  // namespace quorvane
