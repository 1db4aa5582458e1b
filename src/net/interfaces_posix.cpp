// The machine's interface addresses on POSIX systems.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "net/ipv4.h"

namespace quorvane {
namespace {

Ipv4 FromSockaddr(const sockaddr* sa) {
  Ipv4 ip;
  if (sa == nullptr || sa->sa_family != AF_INET) return ip;
  std::memcpy(ip.octets.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr, 4);
  return ip;
}

}  // namespace

std::vector<InterfaceAddress> GetInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    Log("[util] warning: error getting interfaces: {}", std::strerror(errno));
    return {};
  }
  std::vector<InterfaceAddress> addresses;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    // Without a mask the interface counts as its own address only.
    Ipv4 mask = it->ifa_netmask != nullptr ? FromSockaddr(it->ifa_netmask) : Ipv4::Broadcast();
    addresses.push_back(InterfaceAddress{FromSockaddr(it->ifa_addr), mask});
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace quorvane
