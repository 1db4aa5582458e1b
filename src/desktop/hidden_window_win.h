// A top-level window of this program that is never shown: it exists to receive messages (the
// tray icon's, a close request, the end of the session). Windows only.
#pragma once

#include <windows.h>

namespace quorvane {

// Registers `className` for `onMessage` and creates its window on the calling thread, whose
// message loop then serves it; null when the system gives no window.
inline HWND CreateHiddenWindow(const wchar_t* className, WNDPROC onMessage) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = onMessage;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  return CreateWindowW(className, L"Quorvane", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

}  // namespace quorvane
