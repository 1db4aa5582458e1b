// A route that drops every packet to and from some local TCP ports, both ways and without a
// word: no reset, no end of stream, connects unanswered; as a Wi-Fi drop or a NAT that forgets
// the connection. The kernel's packet filter does it (nft, in a table of its own), and only in a
// network namespace of the test run's own: on a machine's real network it is never available.
#pragma once

#include <string>
#include <vector>

namespace quorvane::testkit {

class SilentRoute {
 public:
  // Root, nft, and a namespace with no interface but loopback. Why not, when not.
  static bool Available(std::string* why = nullptr);

  explicit SilentRoute(std::vector<int> ports);  // drops from now on
  ~SilentRoute();                                // the route is back
  SilentRoute(const SilentRoute&) = delete;
  SilentRoute& operator=(const SilentRoute&) = delete;

  void Heal();  // the route is back now; idempotent
  bool Dropping() const { return dropping_; }

 private:
  std::string table_;
  bool dropping_ = false;
};

}  // namespace quorvane::testkit
