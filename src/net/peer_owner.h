// Who is at the other end of a TCP link from this very machine: whether the program that opened
// it runs as this program's user. Another user of a shared computer can reach every port on
// loopback; what a port hands to whoever connects (a join under the player's account) must go
// to the player's own programs only.
#pragma once

#include <optional>

#include "net/socket.h"

namespace quorvane {

// True: the peer's socket belongs to this user; false: to another user. None: the system does
// not say (the peer is on another machine, or the link is gone).
std::optional<bool> PeerIsOwnUser(const TcpConnection::Ends& ends);

// Whether this system names the owners of local links at all: then a local peer whose owner
// is not found cannot be trusted. Not under Wine, which is not asked (see PeerIsOwnUser).
bool PeerOwnersAreKnown();

}  // namespace quorvane
