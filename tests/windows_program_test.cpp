// The client as Windows runs it: a program of the window subsystem, which opens no console of
// its own, yet prints in the console of a terminal it was started from, and hears the end of
// the session without one.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/text_win.h"
#include "crypto/random.h"
#include "testkit/child_process.h"
#include "testkit/scratch_folder.h"
#include "testkit/windows_of_process_win.h"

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

// Signing out: the system asks each window whether the session may end, then tells it that it
// ends, and may end the program once it has answered. Without a console or a tray (--headless),
// the program still withdraws its games first, as a Quit does.
TEST(WindowsProgram, TheEndOfTheSessionEndsItAsAQuitDoes) {
  testkit::ScratchFolder configFolder("signout");
  const std::filesystem::path& config = configFolder.Path();
  testkit::ChildProcess program(
      {QUORVANE_BINARY, "--headless"},
      {"APPDATA=" + config.string(), "QUORVANE_WEB_URL=http://127.0.0.1:1",
       "QUORVANE_ACCOUNT_URL=http://127.0.0.1:1"});
  ASSERT_TRUE(program.WaitForOutput(std::regex("in your browser"))) << program.Output();
  std::vector<HWND> windows = testkit::TopLevelWindowsOf(program.Id());
  ASSERT_FALSE(windows.empty());
  for (HWND window : windows) {
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 5'000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));  // a sign-out is never held up
  }
  // The first window to hear it answers once the games are withdrawn; the others are gone.
  for (HWND window : windows) {
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10'000,
                        nullptr);
  }
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  EXPECT_NE(program.Output().find("received the end of the Windows session, shutting down"),
            std::string::npos)
      << program.Output();
}

}  // namespace
}  // namespace quorvane
