// The built-in server tables and the program's version number. The built-in tables never change
// after start-up and are read without a lock; the program parses them once and hands them down
// (nothing reads them as a global). The third-party bot table can be extended by the list the
// web site publishes and is guarded by its own mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "version.h"

namespace quorvane::tables {

inline constexpr std::int64_t kVersion = kProgramVersion;

using AddressTable = std::unordered_map<std::string, std::string>;

// How the game list sorts a row by the network's own rules.
struct ListRules {
  // Games of servers at this location are autohosted, unless their free text says "hosting".
  std::string autohostLocation;
  // Third-party bots whose label holds this host public games.
  std::string publicBotMark;
};

struct ServerTables {
  AddressTable tolvaMap;        // server address (dotted text, no port) -> location label
  AddressTable ipRewrite;       // "address:port" -> "address:port": joins that go elsewhere
  AddressTable thirdPartyBots;  // the third-party bots the program knows from the start
  ListRules listRules;
};

// The tables compiled into the program, parsed on the first call.
const ServerTables& BuiltInTables();

// Server address -> third-party hosting-bot label. Entries are added or replaced, never removed.
class ThirdPartyBots {
 public:
  explicit ThirdPartyBots(AddressTable builtIn) : table_(std::move(builtIn)) {}

  // The label for `ip`, or the empty text.
  std::string GetThirdPartyBot(const std::string& ip) const;

  // Stores every line of `body` that splits at single blanks into exactly two parts. Nothing is
  // trimmed: a carriage return before the line feed stays part of the label.
  void Store(std::string_view body);
  // Whether the published list has been stored once: until then, any host may be a bot that
  // the built-in entries do not name.
  bool Loaded() const { return loaded_.load(); }

 private:
  mutable std::mutex thirdPartyMu_;
  AddressTable table_;
  std::atomic<bool> loaded_{false};
};

}  // namespace quorvane::tables
