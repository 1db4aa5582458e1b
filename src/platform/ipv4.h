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

// Every IPv4 address of every interface, in the system's order, whatever the interface's state;
// duplicates stay. Failures are logged as warnings and give what was found.
std::vector<Ipv4> getLocalAddresses();

}  // namespace quorvane
