// The client as Windows starts it: a program of the window subsystem, which opens no console of
// its own, yet prints in the console of a terminal it was started from.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "platform/text_win.h"

namespace quorvane {
namespace {

// Everything written in this process's console so far.
std::string ConsoleText() {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return "";
  std::wstring cells(static_cast<size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), {0, 0},
                              &read);
  CloseHandle(screen);
  cells.resize(read);
  return Utf8FromWide(cells);
}

// As from a terminal: a console, and no output handles handed over.
TEST(WindowsProgram, PrintsInTheConsoleItWasStartedFrom) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  UINT codePage = GetConsoleOutputCP();
  HANDLE given[] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  std::wstring commandLine = L"\"" + WideFromUtf8(QUORVANE_BINARY) + L"\" --version";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &process);
  SetStdHandle(STD_OUTPUT_HANDLE, given[0]);
  SetStdHandle(STD_ERROR_HANDLE, given[1]);
  ASSERT_TRUE(started);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30'000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(GetConsoleOutputCP(), codePage);  // the program's UTF-8 ended with it
  std::string text = ConsoleText();
  FreeConsole();
  EXPECT_TRUE(std::regex_search(text, std::regex("quorvane [0-9]+"))) << text;
}

}  // namespace
}  // namespace quorvane
