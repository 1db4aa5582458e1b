// The parent's console for a program of the window subsystem, and text written to it.
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/text_win.h"

namespace quorvane {
namespace {

// A handle the program was given (a file, a pipe, a console), not the empty one of a program
// started without a console.
bool Given(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Wine hands a window program the console of its parent already: that one is as good.
bool JoinParentConsole() {
  return AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
}

void UseConsoleScreen(DWORD which) {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen != INVALID_HANDLE_VALUE) SetStdHandle(which, screen);
}

// Large writes go in pieces: a console takes at most a few tens of kilobytes at a time.
constexpr size_t kPiece = 16 * 1024;

void Print(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  bool console = GetConsoleMode(handle, &mode) != FALSE;
  std::wstring wide = console ? WideFromUtf8(text) : std::wstring();
  size_t size = console ? wide.size() : text.size();
  for (size_t at = 0; at < size;) {
    size_t piece = std::min(kPiece, size - at);
    // Both halves of a surrogate pair in one piece.
    if (console && piece < size - at && IS_HIGH_SURROGATE(wide[at + piece - 1])) --piece;
    DWORD written = 0;
    bool ok =
        console
            ? WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(piece), &written, nullptr)
            : WriteFile(handle, text.data() + at, static_cast<DWORD>(piece), &written, nullptr);
    if (!ok || written == 0) return;  // nowhere to report it
    at += written;
  }
}

}  // namespace

void UseParentConsole() {
  bool outGiven = Given(STD_OUTPUT_HANDLE), errGiven = Given(STD_ERROR_HANDLE);
  if ((outGiven && errGiven) || !JoinParentConsole()) return;
  if (!outGiven) UseConsoleScreen(STD_OUTPUT_HANDLE);
  if (!errGiven) UseConsoleScreen(STD_ERROR_HANDLE);
}

void PrintOut(std::string_view text) { Print(STD_OUTPUT_HANDLE, text); }
void PrintError(std::string_view text) { Print(STD_ERROR_HANDLE, text); }

}  // namespace quorvane
