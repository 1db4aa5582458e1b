// The window on Windows: the page in the user's browser (Edge in app mode when installed), and
// an icon in the notification area with "Open Quorvane" and "Quit" while the program runs. Its
// message loop runs on the calling (main) thread.
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/text_win.h"
#include "desktop/hidden_window_win.h"
#include "desktop/notifier.h"
#include "desktop/tray_win.h"
#include "desktop/window.h"
#include "files/files.h"

namespace quorvane {
namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kNoticeMessage = WM_APP + 2;  // a notice waits in `notices` to be shown
constexpr UINT kOpenCommand = 1, kQuitCommand = 2;
constexpr UINT kTrayId = 1;
constexpr WORD kProgramIcon = 1;  // the icon resource of quorvane.rc

std::atomic<HWND> trayWindow{nullptr};
std::string pageUrl;
NOTIFYICONDATAW trayIcon{};
UINT taskbarCreated = 0;  // Explorer's word that it has restarted and lost every icon
DWORD lastOpened = 0;     // GetTickCount() of the last opening by a click
std::function<std::string()> closeQuestion;
std::function<void()> sessionEnd;

// Notices handed over by other threads, shown one by one as balloons of the icon.
std::mutex noticesMu;
std::deque<std::pair<Notice, std::function<void()>>> notices;  // under noticesMu
std::function<void()> balloonClick;  // the GUI thread's: what a click on the balloon shown does

// The player's Quit ends a game in progress only when the player says so.
bool QuitAnswered(HWND window) {
  std::string question = closeQuestion ? closeQuestion() : "";
  if (question.empty()) return true;
  std::wstring text = WideFromUtf8(question);
  return MessageBoxW(window, text.c_str(), L"Quorvane: a game is in progress",
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}

void OpenPage() { OpenInBrowser(pageUrl); }

// A click on the icon opens the page; the second click of a double click does not open it again.
void OpenPageOnClick() {
  DWORD now = GetTickCount();
  if (lastOpened != 0 && now - lastOpened < GetDoubleClickTime()) return;
  lastOpened = now;
  OpenPage();
}

// Once per user, the first time the icon is shown: where Quorvane went when its page closed.
void ExplainTheIconOnce() {
  constexpr const wchar_t* kKey = L"Software\\tolvanet\\quorvane";
  DWORD told = 0, size = sizeof told;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"TrayExplained", RRF_RT_REG_DWORD, nullptr, &told,
                   &size) == ERROR_SUCCESS &&
      told != 0) {
    return;
  }
  NOTIFYICONDATAW balloon = trayIcon;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_INFO;
  wcsncpy_s(balloon.szInfoTitle, L"Quorvane keeps running here", _TRUNCATE);
  wcsncpy_s(balloon.szInfo,
            L"Closing the page leaves Quorvane running in the notification area. Click its icon "
            L"to open the page again; Quit in its menu ends it.",
            _TRUNCATE);
  if (!Shell_NotifyIconW(NIM_MODIFY, &balloon)) return;
  told = 1;
  RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"TrayExplained", REG_DWORD, &told, sizeof told);
}

void ShowNextNotice() {
  std::pair<Notice, std::function<void()>> next;
  {
    std::lock_guard lock(noticesMu);
    if (notices.empty()) return;
    next = std::move(notices.front());
    notices.pop_front();
  }
  NOTIFYICONDATAW balloon = trayIcon;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_INFO;
  wcsncpy_s(balloon.szInfoTitle, WideFromUtf8(NoticeText(next.first.title, false)).c_str(),
            _TRUNCATE);
  wcsncpy_s(balloon.szInfo, WideFromUtf8(NoticeText(next.first.body, false)).c_str(), _TRUNCATE);
  if (Shell_NotifyIconW(NIM_MODIFY, &balloon)) balloonClick = std::move(next.second);
}

void ShowMenu(HWND window) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kOpenCommand, L"Open Quorvane");
  AppendMenuW(menu, MF_STRING, kQuitCommand, L"Quit");
  SetMenuDefaultItem(menu, kOpenCommand, FALSE);  // what a click on the icon does
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(window);  // so that the menu closes when the user clicks elsewhere
  UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0,
                               window, nullptr);
  DestroyMenu(menu);
  if (chosen == kOpenCommand) OpenPage();
  if (chosen == kQuitCommand && QuitAnswered(window)) DestroyWindow(window);
}

LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kNoticeMessage) {
    ShowNextNotice();
    return 0;
  }
  if (message == kTrayMessage) {
    if (LOWORD(l) == NIN_BALLOONUSERCLICK && balloonClick) std::exchange(balloonClick, nullptr)();
    if (LOWORD(l) == WM_LBUTTONUP) OpenPageOnClick();
    if (LOWORD(l) == WM_RBUTTONUP || LOWORD(l) == WM_CONTEXTMENU) ShowMenu(window);
    return 0;
  }
  if (message == taskbarCreated && taskbarCreated != 0) {
    Shell_NotifyIconW(NIM_ADD, &trayIcon);  // Explorer restarted: the icon comes back
    return 0;
  }
  if (message == WM_QUERYENDSESSION) return TRUE;  // a sign-out is never held up
  if (message == WM_ENDSESSION) {
    if (w != FALSE && sessionEnd) {
      Log("[main] the Windows session ends: withdrawing the games");
      sessionEnd();
    }
    return 0;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

NOTIFYICONDATAW TrayIcon(HWND window, const std::string& title) {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = kTrayId;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = kTrayMessage;
  // The program's own icon (resource 1), or the system's where a program was built without it.
  icon.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon));
  if (icon.hIcon == nullptr)
    icon.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  std::wstring tip = WideFromUtf8(title);
  wcsncpy_s(icon.szTip, tip.c_str(), _TRUNCATE);
  return icon;
}

}  // namespace

WindowOutcome RunWindow(const WindowSettings& s) {
  pageUrl = s.url;
  closeQuestion = s.closeQuestion;
  sessionEnd = s.onSessionEnd;
  // It only takes the icon's messages.
  HWND window = CreateHiddenWindow(L"QuorvaneTray", OnMessage);
  if (window == nullptr) return WindowOutcome::kNoDisplay;
  trayWindow = window;
  taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  trayIcon = TrayIcon(window, s.title);
  if (Shell_NotifyIconW(NIM_ADD, &trayIcon)) {
    ExplainTheIconOnce();
  } else {
    Log("[ui] the notification-area icon could not be shown");
  }
  OpenPage();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  trayWindow = nullptr;
  Shell_NotifyIconW(NIM_DELETE, &trayIcon);
  return WindowOutcome::kClosed;
}

void CloseWindow() {
  if (HWND window = trayWindow.load()) PostMessageW(window, WM_CLOSE, 0, 0);
}

bool PresentWindow() {
  if (trayWindow.load() == nullptr) return false;
  OpenPage();
  return true;
}

bool TrayShown() { return trayWindow.load() != nullptr; }

bool ShowTrayNotice(const Notice& notice, std::function<void()> onClick) {
  HWND window = trayWindow.load();
  if (window == nullptr) return false;
  {
    std::lock_guard lock(noticesMu);
    notices.emplace_back(notice, std::move(onClick));
  }
  return PostMessageW(window, kNoticeMessage, 0, 0) != FALSE;
}

}  // namespace quorvane
