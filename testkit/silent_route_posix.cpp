// The silent route over nft.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "testkit/child_process.h"
#include "testkit/silent_route.h"

namespace quorvane::testkit {
namespace {

std::string NftPath() {
  for (const char* path : {"/usr/sbin/nft", "/sbin/nft"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

int Nft(std::vector<std::string> args) {
  args.insert(args.begin(), NftPath());
  ChildProcess nft(args, {});
  return nft.Wait();
}

// Only loopback: the namespace the test command made, never the machine's own network.
// /proc/self/net/dev lists the interfaces of this process's own namespace.
bool OnlyLoopback() {
  std::ifstream dev("/proc/self/net/dev");
  std::string line;
  int interfaces = 0;
  while (std::getline(dev, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;  // the two header lines
    auto name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo") return false;
    ++interfaces;
  }
  return interfaces == 1;
}

}  // namespace

bool SilentRoute::Available(std::string* why) {
  auto no = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (geteuid() != 0) return no("dropping packets needs root");
  if (!OnlyLoopback()) return no("not in a network namespace of the test run's own");
  if (NftPath().empty() || Nft({"list", "tables"}) != 0)
    return no("nft is missing or the kernel has no nf_tables");
  return true;
}

SilentRoute::SilentRoute(std::vector<int> ports) {
  static std::atomic<int> made{0};
  table_ = fmt::format("quorvane_route_{}_{}", getpid(), ++made);
  std::string set = fmt::format("{{ {} }}", fmt::join(ports, ", "));
  // On loopback every packet passes the output hook once: dropping there on either port drops
  // both directions.
  dropping_ = Nft({"add", "table", "inet", table_}) == 0 &&
              Nft({"add", "chain", "inet", table_, "out",
                   "{ type filter hook output priority 0 ; }"}) == 0 &&
              Nft({"add", "rule", "inet", table_, "out", "tcp", "dport", set, "drop"}) == 0 &&
              Nft({"add", "rule", "inet", table_, "out", "tcp", "sport", set, "drop"}) == 0;
}

SilentRoute::~SilentRoute() { Heal(); }

void SilentRoute::Heal() {
  if (table_.empty()) return;
  Nft({"delete", "table", "inet", table_});
  table_.clear();
  dropping_ = false;
}

}  // namespace quorvane::testkit
