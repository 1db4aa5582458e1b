// The peer's owner on Windows: the system's TCP table names the process that owns the socket
// whose local end is our peer and whose remote end is us; that process's token names its user.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <vector>

#include "net/peer_owner.h"
#include "net/process_user_win.h"

namespace quorvane {
namespace {

DWORD Raw(Ipv4 address) {
  DWORD raw = 0;
  std::memcpy(&raw, address.octets.data(), 4);
  return raw;
}

// The system's TCP table of one address family, or nothing when it would not give it.
std::vector<BYTE> TcpTable(ULONG family) {
  ULONG size = 0;
  GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
  std::vector<BYTE> buffer(size);
  if (size == 0 || GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL,
                                       0) != NO_ERROR) {
    return {};
  }
  return buffer;
}

bool SamePort(DWORD tablePort, int port) { return ntohs(static_cast<u_short>(tablePort)) == port; }

// `address` as an IPv6 socket connected to it holds it: ::ffff:a.b.c.d.
bool IsMapped(const UCHAR (&bytes)[16], Ipv4 address) {
  static constexpr UCHAR kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(bytes, kPrefix, 12) == 0 &&
         std::memcmp(bytes + 12, address.octets.data(), 4) == 0;
}

// The owner of the first row of the family's table that `matches`.
template <typename Table, typename Matches>
std::optional<DWORD> OwnerIn(ULONG family, Matches matches) {
  auto buffer = TcpTable(family);
  if (buffer.empty()) return std::nullopt;
  auto* table = reinterpret_cast<Table*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (matches(table->table[i])) return table->table[i].dwOwningPid;
  }
  return std::nullopt;
}

std::optional<DWORD> OwningProcess(const TcpConnection::Ends& ends) {
  auto pid = OwnerIn<MIB_TCPTABLE_OWNER_PID>(AF_INET, [&](const MIB_TCPROW_OWNER_PID& row) {
    return row.dwLocalAddr == Raw(ends.peer) && SamePort(row.dwLocalPort, ends.peerPort) &&
           row.dwRemoteAddr == Raw(ends.local) && SamePort(row.dwRemotePort, ends.localPort);
  });
  if (pid) return pid;
  // A link opened from an IPv6 socket to ::ffff:127.0.0.1 is listed in the IPv6 table only.
  return OwnerIn<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, [&](const MIB_TCP6ROW_OWNER_PID& row) {
    return IsMapped(row.ucLocalAddr, ends.peer) && SamePort(row.dwLocalPort, ends.peerPort) &&
           IsMapped(row.ucRemoteAddr, ends.local) && SamePort(row.dwRemotePort, ends.localPort);
  });
}

// Wine builds the table's owners by looking through every process's descriptors: a tenth of a
// second a look, with every other socket call of the machine's Wine programs waiting meanwhile.
// There the owner is not asked (and would name no Windows user anyway).
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool PeerOwnersAreKnown() {
  static const bool kUnderWine = UnderWine();
  return !kUnderWine;
}

std::optional<bool> PeerIsOwnUser(const TcpConnection::Ends& ends) {
  if (!PeerOwnersAreKnown()) return std::nullopt;
  auto pid = OwningProcess(ends);
  if (!pid || *pid == 0) return std::nullopt;
  return ProcessIsOwnUser(*pid);
}

}  // namespace quorvane
