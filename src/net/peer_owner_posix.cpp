// The peer's owner on Linux: the kernel's tables of this network namespace's TCP sockets list,
// for the socket whose local end is our peer and whose remote end is us, the user that owns it.
// An IPv4 link opened from an IPv6 socket (to ::ffff:127.0.0.1) is listed only in the IPv6
// table, under the v4-mapped addresses, so both tables are read.
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "net/peer_owner.h"
#include "net/proc_socket_table_posix.h"

namespace quorvane {
namespace {

// Four bytes as the tables write them: one hexadecimal number of the machine's byte order.
std::string Word(const std::uint8_t* bytes) {
  std::uint32_t raw = 0;
  std::memcpy(&raw, bytes, 4);
  return fmt::format("{:08X}", raw);
}

// An address and port as /proc/net/tcp writes them.
std::string V4Form(Ipv4 address, int port) {
  return fmt::format("{}:{:04X}", Word(address.octets.data()), port);
}

// The same as /proc/net/tcp6 writes it: ::ffff:a.b.c.d, word by word.
std::string V4MappedForm(Ipv4 address, int port) {
  constexpr std::array<std::uint8_t, 4> kZero{0, 0, 0, 0}, kMark{0, 0, 0xFF, 0xFF};
  return fmt::format("{}{}{}{}:{:04X}", Word(kZero.data()), Word(kZero.data()), Word(kMark.data()),
                     Word(address.octets.data()), port);
}

// The owner of the row whose local end is `peer` and remote end `us`, in the table at `path`.
std::optional<uid_t> RowOwner(const char* path, const std::string& peer, const std::string& us) {
  for (const auto& row : ReadProcSocketTable(path)) {
    if (row.local == peer && row.remote == us) return static_cast<uid_t>(row.uid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> PeerIsOwnUser(const TcpConnection::Ends& ends) {
  auto owner = RowOwner("/proc/net/tcp", V4Form(ends.peer, ends.peerPort),
                        V4Form(ends.local, ends.localPort));
  if (!owner) {
    owner = RowOwner("/proc/net/tcp6", V4MappedForm(ends.peer, ends.peerPort),
                     V4MappedForm(ends.local, ends.localPort));
  }
  if (!owner) return std::nullopt;
  return *owner == geteuid();
}

bool PeerOwnersAreKnown() { return true; }

}  // namespace quorvane
