// UDP port holders on Windows: the system's UDP tables name the process that owns each socket.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <vector>

#include "base/text_win.h"
#include "net/port_holders.h"
#include "net/process_user_win.h"

namespace quorvane {
namespace {

std::vector<BYTE> UdpTable(ULONG family) {
  ULONG size = 0;
  GetExtendedUdpTable(nullptr, &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
  std::vector<BYTE> buffer(size);
  if (size == 0 || GetExtendedUdpTable(buffer.data(), &size, FALSE, family, UDP_TABLE_OWNER_PID,
                                       0) != NO_ERROR) {
    return {};
  }
  return buffer;
}

// The processes of the family's table whose socket has local port `port`.
template <typename Table>
void OwnersIn(ULONG family, int port, std::vector<DWORD>& pids) {
  auto buffer = UdpTable(family);
  if (buffer.empty()) return;
  auto* table = reinterpret_cast<Table*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) != port) continue;
    DWORD pid = table->table[i].dwOwningPid;
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  }
}

// The file name of the process's program; empty when it cannot be opened.
std::string ProgramName(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return "";
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  bool named = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
  CloseHandle(process);
  if (!named) return "";
  std::wstring full(path, size);
  auto slash = full.find_last_of(L"\\/");
  return Utf8FromWide(slash == std::wstring::npos ? full : full.substr(slash + 1));
}

}  // namespace

std::vector<PortHolder> UdpPortHolders(int port) {
  std::vector<DWORD> pids;
  OwnersIn<MIB_UDPTABLE_OWNER_PID>(AF_INET, port, pids);
  OwnersIn<MIB_UDP6TABLE_OWNER_PID>(AF_INET6, port, pids);
  std::vector<PortHolder> holders;
  for (DWORD pid : pids) {
    std::string program = ProgramName(pid);
    holders.push_back(PortHolder{.pid = static_cast<int>(pid),
                                 .program = program,
                                 .commandLine = program,
                                 .ownUser = ProcessIsOwnUser(pid).value_or(false),
                                 .thisProgram = pid == GetCurrentProcessId()});
  }
  return holders;
}

}  // namespace quorvane
