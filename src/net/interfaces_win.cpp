// The machine's interface addresses on Windows.
// The system headers in the order they need one another.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "net/ipv4.h"

namespace quorvane {
namespace {

Ipv4 MaskOfLength(unsigned bits) {
  Ipv4 mask;
  for (unsigned i = 0; i < 4; ++i) {
    unsigned here = bits > 8 * i ? std::min(8u, bits - 8 * i) : 0;
    mask.octets[i] = static_cast<std::uint8_t>(0xFF00u >> here);
  }
  return mask;
}

}  // namespace

std::vector<InterfaceAddress> GetInterfaceAddresses() {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<std::uint8_t> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) {
    Log("[util] warning: error getting interfaces: GetAdaptersAddresses failed ({})", rc);
    return {};
  }
  std::vector<InterfaceAddress> addresses;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
       a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      InterfaceAddress entry;
      std::memcpy(entry.address.octets.data(),
                  &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr, 4);
      entry.netmask = MaskOfLength(u->OnLinkPrefixLength);
      addresses.push_back(entry);
    }
  }
  return addresses;
}

}  // namespace quorvane
