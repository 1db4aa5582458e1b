// The network's web services as the program uses them: one method a request, each giving the
// reply's body as it came or why none came. The callers decode the bodies; an implementation
// knows the hosts, the paths, the forms and how large each answer may be.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "service/account.h"

namespace quorvane::service {

// How long each request of a task may take: as a whole, and without a byte from the server
// (none: as long as the whole).
struct TaskLimits {
  TaskLimits(std::optional<Duration> whole = std::nullopt,
             std::optional<Duration> silence = std::nullopt)
      : whole(whole), silence(silence) {}
  TaskLimits(Duration whole) : whole(whole) {}
  std::optional<Duration> whole;
  std::optional<Duration> silence;
};

// A reply's body, or why none came.
using Reply = Result<std::string>;

// The hosts a login or a signup may go to, in the order they are tried. The fallback is plain
// HTTP and serves logins only.
enum class AccountHost { kAccount, kWeb, kAccountFallback };

enum class AccountRequest { kLogin, kSignup };

struct Credentials {
  std::string username;
  std::string password;
};

// A game hosted on this machine's network, as the account service hears of it.
struct Announcement {
  std::uint32_t hostCounter = 0;
  std::uint32_t entryKey = 0;
  std::string gamename;
  std::vector<std::uint8_t> statString;  // encoded, as the game sent it
  std::uint16_t port = 0;
  std::uint32_t mapGameType = 0;
};

class Network {
 public:
  virtual ~Network() = default;

  // The account service.
  virtual Reply Login(AccountHost host, const Credentials& credentials) const = 0;
  virtual Reply Signup(AccountHost host, const Credentials& credentials) const = 0;
  virtual Reply Validate(const Account& account, const std::string& key) const = 0;
  virtual Reply JsonGameList() const = 0;  // a JSON array of hex records

  // The web site.
  virtual Reply Version() const = 0;
  virtual Reply Motd() const = 0;
  virtual Reply TextGameList() const = 0;                        // one hex record a line
  virtual Reply ThirdPartyBots() const = 0;                      // one "address label" a line
  virtual Reply GameSlots(const std::string& gameId) const = 0;  // an HTML fragment

  // The game-info service: what the hosting bots publish of their games, as JSON.
  virtual Reply AllGames() const = 0;

  // Posts to the account service that nobody waits for: neither the reply nor a failure is
  // looked at, but each ends within the network's time limit.
  virtual void Announce(const Account& account, const Announcement& game) const = 0;
  virtual void SpoofCheck(const Account& account, const std::string& gamename) const = 0;

  // Where a login or a signup to `host` goes, as the log shows it.
  virtual std::string Where(AccountRequest request, AccountHost host) const = 0;

  // The same network for a task of its own: each request keeps within `limits`, and once `stop`
  // is signalled the requests under way end promptly with an error and new ones fail at once.
  // `stop` must outlive the network made.
  virtual std::unique_ptr<Network> ForTask(TaskLimits limits, const StopSignal& stop) const = 0;
};

}  // namespace quorvane::service
