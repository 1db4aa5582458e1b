// Which programs of this machine hold a UDP port: what the LAN check tells a player whose LAN
// screen stays empty (another LAN tool on the game's port keeps the games from it).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct PortHolder {
  std::optional<int> pid;    // none: the system would not say (another user's program)
  std::string program;       // its name as the system lists it; empty when unknown
  std::string commandLine;   // its arguments joined by blanks, cut short; empty when unknown
  bool ownUser = true;       // false: a program of another user
  bool thisProgram = false;  // the very process that asks
};

// The holders of UDP `port` on any local address (IPv4 and IPv6), from the system's socket
// tables: none when the port is free or the tables cannot be read.
std::vector<PortHolder> UdpPortHolders(int port);

}  // namespace quorvane
