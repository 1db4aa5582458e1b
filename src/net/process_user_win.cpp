// A process's user on Windows, told by its token.
#include "net/process_user_win.h"

#include <memory>
#include <vector>

namespace quorvane {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The user of a process's token, as a copied SID (empty when the system would not say).
std::vector<BYTE> TokenUser(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  OwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), ::TokenUser, info.data(), size, &size)) {
    return {};
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  std::vector<BYTE> copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
  return copy;
}

}  // namespace

std::optional<bool> ProcessIsOwnUser(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? std::optional(false) : std::nullopt;
  auto theirs = TokenUser(process.get());
  auto ours = TokenUser(GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return std::nullopt;
  return EqualSid(theirs.data(), ours.data()) != FALSE;
}

}  // namespace quorvane
