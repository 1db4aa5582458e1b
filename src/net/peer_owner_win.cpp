// The peer's owner on Windows: the system's TCP table names the process that owns the socket
// whose local end is our peer and whose remote end is us; that process's token names its user.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <memory>
#include <vector>

#include "net/peer_owner.h"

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

DWORD Raw(Ipv4 address) {
  DWORD raw = 0;
  std::memcpy(&raw, address.octets.data(), 4);
  return raw;
}

std::optional<DWORD> OwningProcess(const TcpConnection::Ends& ends) {
  ULONG size = 0;
  GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  std::vector<BYTE> buffer(size);
  if (size == 0 || GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET,
                                       TCP_TABLE_OWNER_PID_ALL, 0) != NO_ERROR) {
    return std::nullopt;
  }
  auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& row = table->table[i];
    if (row.dwLocalAddr == Raw(ends.peer) &&
        ntohs(static_cast<u_short>(row.dwLocalPort)) == ends.peerPort &&
        row.dwRemoteAddr == Raw(ends.local) &&
        ntohs(static_cast<u_short>(row.dwRemotePort)) == ends.localPort) {
      return row.dwOwningPid;
    }
  }
  return std::nullopt;
}

// Wine builds the table's owners by looking through every process's descriptors: a tenth of a
// second a look, with every other socket call of the machine's Wine programs waiting meanwhile.
// There the owner is not asked (and would name no Windows user anyway).
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::optional<bool> PeerIsOwnUser(const TcpConnection::Ends& ends) {
  static const bool kUnderWine = UnderWine();
  if (kUnderWine) return std::nullopt;
  auto pid = OwningProcess(ends);
  if (!pid || *pid == 0) return std::nullopt;
  if (*pid == GetCurrentProcessId()) return true;
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
  // Another user's process may not even be opened by this one: that says enough.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? std::optional(false) : std::nullopt;
  auto theirs = TokenUser(process.get());
  auto ours = TokenUser(GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return std::nullopt;
  return EqualSid(theirs.data(), ours.data()) != FALSE;
}

}  // namespace quorvane
