// IPv4 addresses and the machine's own addresses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct Ipv4 {
  std::array<std::uint8_t, 4> octets{};  // first octet first

  std::string ToString() const;  // dotted decimal
  static std::optional<Ipv4> Parse(std::string_view dotted);
  static constexpr Ipv4 Loopback() { return Ipv4{{127, 0, 0, 1}}; }
  static constexpr Ipv4 Broadcast() { return Ipv4{{255, 255, 255, 255}}; }
  bool operator==(const Ipv4&) const = default;
};

// An address of one of this machine's interfaces, with its network's mask.
struct InterfaceAddress {
  Ipv4 address;
  Ipv4 netmask;
};

bool IsLoopback(Ipv4 ip);  // 127.0.0.0/8
// The address of one of `interfaces` (a loopback interface stands for all of 127.0.0.0/8): a
// peer on this very machine. With no interfaces known, loopback only.
bool IsOwnAddress(Ipv4 ip, const std::vector<InterfaceAddress>& interfaces);
// This machine, or a host on the network of one of `interfaces`.
bool IsOnLocalNetwork(Ipv4 ip, const std::vector<InterfaceAddress>& interfaces);

// Every IPv4 address of every interface with its mask; failures are logged and give none.
std::vector<InterfaceAddress> GetInterfaceAddresses();

// Every IPv4 address of every interface, in the system's order, whatever the interface's state;
// duplicates stay. Failures are logged as warnings and give what was found.
std::vector<Ipv4> GetLocalAddresses();

}  // namespace quorvane
