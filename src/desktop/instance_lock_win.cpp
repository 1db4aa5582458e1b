// The instance lock on Windows: an exclusive lock on a byte far past the address, so that a
// second client can still read the address itself. The file sits in the user's roaming
// application-data folder, which only the user can read.
#include <fmt/format.h>
#include <windows.h>

#include <filesystem>

#include "base/text_win.h"
#include "desktop/instance_lock.h"
#include "files/files.h"

namespace quorvane {
namespace {

constexpr DWORD kLockedByte = 1u << 30;  // no address is this long

class WinInstanceLock : public InstanceLock {
 public:
  explicit WinInstanceLock(HANDLE file) : file_(file) {}
  ~WinInstanceLock() override { CloseHandle(file_); }

  Status Publish(const std::string& address) override {
    LARGE_INTEGER start{};
    DWORD written = 0;
    if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_) ||
        !WriteFile(file_, address.data(), static_cast<DWORD>(address.size()), &written, nullptr) ||
        written != address.size()) {
      return Fail(fmt::format("write the instance lock: {}", WindowsErrorText(GetLastError())));
    }
    return {};
  }

 private:
  const HANDLE file_;
};

std::string ReadAll(HANDLE file) {
  std::string text(4096, '\0');
  DWORD got = 0;
  OVERLAPPED at{};
  if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, &at)) got = 0;
  text.resize(got);
  return text;
}

}  // namespace

Result<LockOutcome> TakeInstanceLock(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(path).parent_path(), ec);
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Fail(fmt::format("open {}: {}", path, WindowsErrorText(GetLastError())));
  }
  OVERLAPPED at{};
  at.Offset = kLockedByte;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return LockOutcome{std::make_unique<WinInstanceLock>(file)};
  }
  DWORD err = GetLastError();
  if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
    CloseHandle(file);
    return Fail(fmt::format("lock {}: {}", path, WindowsErrorText(err)));
  }
  std::string address = ReadAll(file);
  CloseHandle(file);
  return LockOutcome{OtherInstance{std::move(address)}};
}

}  // namespace quorvane
