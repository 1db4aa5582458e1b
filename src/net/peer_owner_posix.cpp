// The peer's owner on Linux: the kernel's table of this network namespace's TCP sockets
// (/proc/net/tcp) lists, for the socket whose local end is our peer and whose remote end is us,
// the user that owns it.
#include <fmt/format.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "net/peer_owner.h"

namespace quorvane {
namespace {

// An address as the table writes it: the four bytes in memory order as one hexadecimal number
// of the machine's byte order, then the port.
std::string TableForm(Ipv4 address, int port) {
  std::uint32_t raw = 0;
  std::memcpy(&raw, address.octets.data(), 4);
  return fmt::format("{:08X}:{:04X}", raw, port);
}

}  // namespace

std::optional<bool> PeerIsOwnUser(const TcpConnection::Ends& ends) {
  const std::string peer = TableForm(ends.peer, ends.peerPort);
  const std::string us = TableForm(ends.local, ends.localPort);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    if (local == peer && remote == us) return static_cast<uid_t>(uid) == geteuid();
  }
  return std::nullopt;
}

}  // namespace quorvane
