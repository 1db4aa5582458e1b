// The LAN check: each check says what it found in words a player can act on.
#include "api/lan_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/config_handlers.h"
#include "api/wc3_handlers.h"
#include "base/text.h"
#include "files/files.h"
#include "wc3/file_version.h"

namespace quorvane::api {

using login::LoginState;
using settings::Config;
namespace {

// A missing installation is ruled out first, as each later branch reads through `found`. A wrong
// patch fails whether or not its version is known; only the wording differs.
LanCheck Installation(const LanFacts& facts) {
  const auto& found = facts.installation;
  if (!found) {
    return {"installation", false,
            "Quorvane did not find Warcraft III: type the folder that holds Warcraft III.exe in "
            "the installation box above."};
  }
  // Tried before the plain wrong-patch branch, which would otherwise answer for this case too and
  // leave the version out.
  if (!found->correctPatch && facts.version) {
    return {"installation", false,
            fmt::format("Your Warcraft III is {} (at {}): the network's games need 1.30.1, and "
                        "the LAN screen of another patch does not list them.",
                        *facts.version, found->path)};
  }
  if (!found->correctPatch) {
    return {"installation", false,
            fmt::format("Your Warcraft III at {} is not on patch 1.30.1: the network's games need "
                        "1.30.1, and the LAN screen of another patch does not list them.",
                        found->path)};
  }
  return {"installation", true, fmt::format("Warcraft III 1.30.1 is at {}.", found->path)};
}

// Without a pid the holder is put down to another user, and its name is not looked at. Otherwise
// the name falls back in order: this program, the reported name, "a program". Pid 4242 with
// "python3" gives "python3 (pid 4242)".
std::string HolderName(const PortHolder& holder) {
  if (!holder.pid) return "a program of another user of this computer";
  std::string name = holder.thisProgram       ? "Quorvane itself"
                     : holder.program.empty() ? "a program"
                                              : holder.program;
  return fmt::format("{} (pid {})", name, *holder.pid);
}

// One holder that is not the game fails the check, even when the game holds the port as well. An
// empty list means a free port and passes.
LanCheck LanPort(const LanFacts& facts) {
  const auto& holders = facts.portHolders;
  auto other = std::find_if(holders.begin(), holders.end(),
                            [](const PortHolder& h) { return !IsTheGame(h); });
  if (other != holders.end()) {
    return {"lan_port", false,
            fmt::format("UDP port {} is held by {}, not by Warcraft III: the game cannot hear the "
                        "network's games. Close that program, then start Warcraft III again.",
                        facts.lanPort, HolderName(*other))};
  }
  // Every holder left here has passed IsTheGame, so the first can speak for them all.
  if (!holders.empty()) {
    return {"lan_port", true,
            fmt::format("UDP port {} is held by Warcraft III ({}), which hears the network's "
                        "games there.",
                        facts.lanPort, HolderName(holders.front()))};
  }
  return {"lan_port", true,
          fmt::format("UDP port {} is free: Warcraft III takes it when it starts, and then hears "
                      "the network's games.",
                      facts.lanPort)};
}

std::string TargetWords(Ipv4 target) {
  if (target == Ipv4::Broadcast()) return "your LAN's broadcast address";
  if (IsLoopback(target)) return "this computer";
  return target.ToString();
}

// The login is looked at before the faults, so a logged-out player reads that nothing is sent,
// whatever the fault list holds.
LanCheck Sends(const LanFacts& facts) {
  const auto& faults = facts.login.lan.sendFaults;
  if (!facts.login.name) {
    return {"sends", true, "Nothing is sent to the LAN screen until you log in."};
  }
  if (faults.empty()) {
    return {"sends", true, "The games sent to the LAN screen went out without an error."};
  }
  std::vector<std::string> each;
  for (const auto& fault : faults) {
    // The age is measured against `facts.now`, not a clock read here, so the same facts give the
    // same words. It is cut to whole seconds (12.9 s reads 12), and a fault stamped later than
    // `now` reads 0, not a negative number.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(facts.now - fault.since);
    each.push_back(fmt::format("to {} ({}) for {} s: {}", TargetWords(fault.target),
                               fault.target.ToString(), std::max<std::int64_t>(seconds.count(), 0),
                               fault.error));
  }
  // front() needs at least one entry; the return on empty faults above ensures it.
  std::string list = each.front();
  for (size_t i = 1; i < each.size(); ++i) list += "; " + each[i];
  return {"sends", false,
          "Sending the games fails " + list +
              ". A firewall or a network without that address keeps them from the game there."};
}

// Passes either way: the setting is the player's choice, and the words only tell what follows from
// it.
LanCheck Broadcast(const LanFacts& facts) {
  if (facts.noBroadcast) {
    return {"broadcast", true,
            "Broadcast is off in Settings: the games go to this computer only, and a game on "
            "another computer of your LAN does not see them."};
  }
  return {"broadcast", true,
          "The games go to this computer and to your LAN's broadcast address (Settings can keep "
          "them to this computer)."};
}

// The order decides the answer: no login, then a single chosen game, then the count. A chosen game
// passes before the count is read, even if that is 0.
LanCheck Games(const LanFacts& facts) {
  const LoginState& login = facts.login;
  if (!login.name) return {"games", false, "You are not logged in: log in to see the games."};
  const auto& lan = login.lan;
  if (lan.showOnly) {
    return {"games", true,
            fmt::format("Only {} is shown in your LAN screen: \"Show all games\" brings the others "
                        "back.",
                        *lan.showOnly)};
  }
  if (lan.advertised > 0) {
    return {"games", true, fmt::format("{} games are in your LAN screen.", lan.advertised)};
  }
  // The first reason found wins. A failing network leaves `why` non-empty (at least the full
  // stop), so with the network down and 4 games waiting for the bot list, only the network is
  // named.
  std::string why = !login.network.ok ? login.network.reason + "." : "";
  if (lan.waitingForBots > 0 && why.empty()) {
    why = fmt::format("{} games wait for the third-party bot list.", lan.waitingForBots);
  }
  if (why.empty()) why = "The network lists no game right now.";
  return {"games", false, "No game is advertised: " + why};
}

}  // namespace

// Matches without regard to case in the program name or the command line; either is enough. The
// space between them keeps the end of one and the start of the other from forming a match
// together.
bool IsTheGame(const PortHolder& holder) {
  std::string said = LowerAscii(holder.program + " " + holder.commandLine);
  return said.find("warcraft") != std::string::npos || said.find("war3") != std::string::npos;
}

// Reads nothing but `facts`, so it can be run on made-up ones. The order here is the order of the
// checks in the answer.
std::vector<LanCheck> CheckLan(const LanFacts& facts) {
  return {Installation(facts), LanPort(facts), Sends(facts), Broadcast(facts), Games(facts)};
}

ApiReply HandleLanCheck(UiContext& ui, const Form&) {
  Config settings = ReadSettings(ui);
  // Initializers run in the order written, so the clock is read after the session's state is
  // taken. The version and the port holders are filled in below.
  LanFacts facts{
      .installation = wc3::GetWC3Installation(InstallationSearch(ui, settings), &ui.wc3Log),
      .lanPort = ui.lanPort,
      .login = ui.session.State(),
      .noBroadcast = settings.noBroadcast,
      .now = ui.clock->Now()};
  // The program file is read only for a wrong patch, the one case whose words use the version.
  if (facts.installation && !facts.installation->correctPatch) {
    facts.version = wc3::ProgramVersion(JoinPath(facts.installation->path, wc3::kExecutable));
  }
  facts.portHolders = UdpPortHolders(ui.lanPort);
  Json checks = Json::array();
  for (const auto& check : CheckLan(facts)) {
    checks.push_back(Json{{"name", check.name}, {"ok", check.ok}, {"words", check.words}});
  }
  return RespondJSON(Json{{"checks", checks}});
}

}  // namespace quorvane::api
