// The native window: a GTK 3 window with a WebKit view on the UI server's address. Its event
// loop runs on the calling (main) thread; no other thread touches GTK.
#pragma once

#include <string>

namespace quorvane {

struct WindowSettings {
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool debug = true;  // the web view's developer extras
};

// Opens the window and runs its event loop until the user closes it, CloseWindow is called, or
// SIGINT or SIGTERM arrives. False, at once, when no display can be opened.
bool RunWindow(const WindowSettings& settings);

// Asks the window to close; safe from any thread (handed to the GUI thread).
void CloseWindow();

}  // namespace quorvane
