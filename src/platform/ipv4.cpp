// IPv4 addresses and the machine's own addresses.
#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log.h"

namespace quorvane {

std::string Ipv4::ToString() const {
  // Called for every game record of every cycle: kept free of a formatting library.
  char buf[16];
  char* p = buf;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) *p++ = '.';
    unsigned v = octets[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  }
  return std::string(buf, p);
}

std::optional<Ipv4> Ipv4::Parse(std::string_view dotted) {
  in_addr addr{};
  if (inet_pton(AF_INET, std::string(dotted).c_str(), &addr) != 1) return std::nullopt;
  Ipv4 ip;
  std::memcpy(ip.octets.data(), &addr.s_addr, 4);
  return ip;
}

bool IsLoopback(Ipv4 ip) { return ip.octets[0] == 127; }

bool IsOwnAddress(Ipv4 ip, const std::vector<InterfaceAddress>& interfaces) {
  // The loopback interface answers for all of 127.0.0.0/8. Without any interface known (the
  // system would not list them), loopback still is this machine.
  if (IsLoopback(ip) && interfaces.empty()) return true;
  return std::any_of(interfaces.begin(), interfaces.end(), [&](const InterfaceAddress& i) {
    return i.address == ip || (IsLoopback(i.address) && IsLoopback(ip));
  });
}

bool IsOnLocalNetwork(Ipv4 ip, const std::vector<InterfaceAddress>& interfaces) {
  auto sameNetwork = [&](const InterfaceAddress& i) {
    if (i.netmask == Ipv4{}) return false;  // a mask of nothing would take in the world
    for (size_t k = 0; k < 4; ++k) {
      if ((ip.octets[k] & i.netmask.octets[k]) != (i.address.octets[k] & i.netmask.octets[k])) {
        return false;
      }
    }
    return true;
  };
  return IsOwnAddress(ip, interfaces) ||
         std::any_of(interfaces.begin(), interfaces.end(), sameNetwork);
}

namespace {

Ipv4 FromSockaddr(const sockaddr* sa) {
  Ipv4 ip;
  if (sa == nullptr || sa->sa_family != AF_INET) return ip;
  std::memcpy(ip.octets.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr, 4);
  return ip;
}

}  // namespace

std::vector<InterfaceAddress> getInterfaceAddresses() {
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

std::vector<Ipv4> getLocalAddresses() {
  std::vector<Ipv4> addresses;
  for (const InterfaceAddress& i : getInterfaceAddresses()) addresses.push_back(i.address);
  return addresses;
}

}  // namespace quorvane
