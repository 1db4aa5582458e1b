// Child processes, thread counts and the environment on Windows.
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdlib>

#include "base/text_win.h"
#include "testkit/child_process.h"
#include "testkit/environment.h"
#include "testkit/windows_of_process_win.h"

namespace quorvane::testkit {
namespace {

std::wstring Quote(const std::string& arg) {
  std::wstring wide = WideFromUtf8(arg);
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring out = L"\"";
  for (wchar_t c : wide) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

// This process's environment with `extra` added, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::wstring block;
  for (const auto& e : extra) block += WideFromUtf8(e) + L'\0';
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* e = own; *e != L'\0'; e += wcslen(e) + 1) block += std::wstring(e) + L'\0';
  FreeEnvironmentStringsW(own);
  return block + L'\0';
}

}  // namespace

struct ChildProcess::System {
  PROCESS_INFORMATION process{};
};

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
    : system_(std::make_unique<System>()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) std::abort();
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = writeEnd;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  std::wstring commandLine;
  for (const auto& a : args) commandLine += (commandLine.empty() ? L"" : L" ") + Quote(a);
  std::wstring environment = EnvironmentBlock(env);
  // A console of its own, which a Ctrl-C can be sent to.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE, environment.data(), nullptr,
                      &startup, &system_->process)) {
    std::abort();
  }
  CloseHandle(writeEnd);
  reader_ = std::thread([this, readEnd] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) append(buf, n);
    CloseHandle(readEnd);
  });
}

ChildProcess::~ChildProcess() {
  if (system_->process.hProcess != nullptr) {
    TerminateProcess(system_->process.hProcess, 137);
    Wait();
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::RequestStop() {
  // A Ctrl-C typed into the program's console: this process joins that console for the moment
  // (ignoring the Ctrl-C itself) and sends the event to everyone on it. A program of the window
  // subsystem has no console of its own: its windows are asked to close instead.
  FreeConsole();
  if (!AttachConsole(system_->process.dwProcessId)) {
    // What `taskkill /PID` sends a program without a console.
    for (HWND window : TopLevelWindowsOf(system_->process.dwProcessId)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return;
  }
  SetConsoleCtrlHandler(nullptr, TRUE);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  FreeConsole();
}

unsigned long ChildProcess::Id() const { return system_->process.dwProcessId; }

int ChildProcess::Wait() {
  WaitForSingleObject(system_->process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(system_->process.hProcess, &status);
  CloseHandle(system_->process.hProcess);
  CloseHandle(system_->process.hThread);
  system_->process = {};
  if (reader_.joinable()) reader_.join();
  return static_cast<int>(status);
}

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  // An empty value removes the variable on Windows, as no value does.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

bool GiveToAnotherUser(const std::string&) { return false; }

}  // namespace quorvane::testkit
