// IPv4 addresses and the machine's own addresses.
#include "net/ipv4.h"

#include <algorithm>

#include "base/text.h"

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
  std::vector<std::string_view> parts = Split(dotted, '.');
  if (parts.size() != 4) return std::nullopt;
  Ipv4 ip;
  for (size_t i = 0; i < 4; ++i) {
    // Decimal only, one to three digits, no leading zero: "010" is not ten.
    std::string_view part = parts[i];
    if (part.empty() || part.size() > 3 || part[0] == '-' || (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    auto value = ParseInteger<unsigned>(part);
    if (!value || *value > 255) return std::nullopt;
    ip.octets[i] = static_cast<std::uint8_t>(*value);
  }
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

std::vector<Ipv4> GetLocalAddresses() {
  std::vector<Ipv4> addresses;
  for (const InterfaceAddress& i : GetInterfaceAddresses()) addresses.push_back(i.address);
  return addresses;
}

}  // namespace quorvane
