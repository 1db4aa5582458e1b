// IPv4 addresses and the machine's own addresses.
#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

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

std::vector<Ipv4> getLocalAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    Log("[util] warning: error getting interfaces: {}", std::strerror(errno));
    return {};
  }
  std::vector<Ipv4> addresses;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    Ipv4 ip;
    std::memcpy(ip.octets.data(), &in->sin_addr.s_addr, 4);
    addresses.push_back(ip);
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace quorvane
