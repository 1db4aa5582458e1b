/*
 * Tests the LAN check at two levels. A table of cases runs CheckLan on made-up facts, each
 * starting from a state where all is well and changing what that case is about. A second test
 * posts to /lan-check through the UI fixture, with a game file on disk and a child process that
 * holds a real UDP port, and so covers the gathering of the facts as well. Both compare whole
 * sentences, so a change of wording in the checks has to be made here too.
 */
#include "api/lan_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "testkit/child_process.h"
#include "testkit/program_bytes.h"
#include "testkit/scratch_folder.h"
#include "testkit/ui_fixture.h"

namespace quorvane::api {

using testkit::UiFixture;
namespace {

using Clock = std::chrono::steady_clock;

// The starting point for each case: right patch, a login, no port holders and no send faults. With
// a count above 0 the games check passes as well.
LanFacts LoggedIn(size_t advertised) {
  LanFacts facts;
  facts.installation = wc3::WC3Installation{"/games/wc3", true, false};
  facts.login.name = "Player";
  facts.login.lan.advertised = advertised;
  // A fixed time well past the clock's zero, so that a case can subtract from it and get an exact
  // age.
  facts.now = Clock::time_point(std::chrono::hours(10));
  return facts;
}

// The result refers into `checks`, so that vector must outlive it. An unknown name gives the
// static `kNone`; its `ok` is true, but its words match no case, so a misspelt or dropped check
// still fails the test.
const LanCheck& Named(const std::vector<LanCheck>& checks, const std::string& name) {
  static const LanCheck kNone{"none", true, "no such check"};
  for (const auto& check : checks) {
    if (check.name == name) return check;
  }
  return kNone;
}

// Each fact that keeps the games from the LAN screen is named in words a player can act on; the
// others say that they are fine.
TEST(LanCheck, EachReasonForAnEmptyLanScreenIsNamed) {
  // `check` picks the one check whose result is compared; the case says nothing about the other
  // four.
  struct Case {
    const char* what;
    std::function<void(LanFacts&)> change;
    const char* check;
    bool ok;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"all well", [](LanFacts&) {}, "games", true, "3 games are in your LAN screen."},
      {"no game found", [](LanFacts& f) { f.installation.reset(); }, "installation", false,
       "Quorvane did not find Warcraft III: type the folder that holds Warcraft III.exe in the "
       "installation box above."},
      {"another patch", [](LanFacts& f) { f.installation->correctPatch = false; }, "installation",
       false,
       "Your Warcraft III at /games/wc3 is not on patch 1.30.1: the network's games need 1.30.1, "
       "and the LAN screen of another patch does not list them."},
      {"another patch that says which",
       [](LanFacts& f) {
         f.installation->correctPatch = false;
         // The version alone moves the answer from the words of the case above to those that name
         // the patch.
         f.version = "1.29.2";
       },
       "installation", false,
       "Your Warcraft III is 1.29.2 (at /games/wc3): the network's games need 1.30.1, and the LAN "
       "screen of another patch does not list them."},
      {"port free", [](LanFacts&) {}, "lan_port", true,
       "UDP port 6112 is free: Warcraft III takes it when it starts, and then hears the "
       "network's games."},
      {"port held by the game under Wine",
       [](LanFacts& f) {
         // Both the name and the command line contain "warcraft" once lowered; the words show the
         // name just as it was reported.
         f.portHolders = {{.pid = 77,
                           .program = "Warcraft III.ex",
                           .commandLine = "C:\\Warcraft III\\Warcraft III.exe"}};
       },
       "lan_port", true,
       "UDP port 6112 is held by Warcraft III (Warcraft III.ex (pid 77)), which hears the "
       "network's games there."},
      {"port held by another program",
       [](LanFacts& f) {
         // The game comes first in the list and yet the check fails: the second holder is the one
         // that counts, and the one named.
         f.portHolders = {{.pid = 77, .program = "Warcraft III.ex"},
                          {.pid = 4242, .program = "python3", .commandLine = "python3 lan.py"}};
       },
       "lan_port", false,
       "UDP port 6112 is held by python3 (pid 4242), not by Warcraft III: the game cannot hear "
       "the network's games. Close that program, then start Warcraft III again."},
      {"port held by another user's program",
       [](LanFacts& f) { f.portHolders = {{.ownUser = false}}; }, "lan_port", false,
       "UDP port 6112 is held by a program of another user of this computer, not by Warcraft "
       "III: the game cannot hear the network's games. Close that program, then start Warcraft "
       "III again."},
      {"a send that fails",
       [](LanFacts& f) {
         // Set 12 s before the facts' own `now`, which gives exactly "for 12 s" however long the
         // test takes.
         f.login.lan.sendFaults = {
             {Ipv4::Broadcast(), "Network is unreachable", f.now - std::chrono::seconds(12)}};
       },
       "sends", false,
       "Sending the games fails to your LAN's broadcast address (255.255.255.255) for 12 s: "
       "Network is unreachable. A firewall or a network without that address keeps them from "
       "the game there."},
      {"broadcast off", [](LanFacts& f) { f.noBroadcast = true; }, "broadcast", true,
       "Broadcast is off in Settings: the games go to this computer only, and a game on another "
       "computer of your LAN does not see them."},
      {"not logged in", [](LanFacts& f) { f.login = {}; }, "games", false,
       "You are not logged in: log in to see the games."},
      {"the network out of reach",
       [](LanFacts& f) {
         // The count has to go to 0 too: with 3 games advertised the check would pass before
         // looking at the network.
         f.login.lan.advertised = 0;
         f.login.network.ok = false;
         f.login.network.reason = "The network cannot be reached \u2014 retrying";
       },
       "games", false, "No game is advertised: The network cannot be reached \u2014 retrying."},
      {"games held for the bot list",
       [](LanFacts& f) {
         // `network.ok` is left alone here, since a failing network would be named in place of the
         // waiting games.
         f.login.lan.advertised = 0;
         f.login.lan.waitingForBots = 4;
       },
       "games", false, "No game is advertised: 4 games wait for the third-party bot list."},
      {"one game chosen", [](LanFacts& f) { f.login.lan.showOnly = "DotA #1"; }, "games", true,
       "Only DotA #1 is shown in your LAN screen: \"Show all games\" brings the others back."},
  };
  for (const auto& c : cases) {
    // Fresh facts for each case, so no change carries over into the next.
    LanFacts facts = LoggedIn(3);
    c.change(facts);
    auto checks = CheckLan(facts);
    EXPECT_EQ(checks.size(), 5u) << c.what;
    const LanCheck& check = Named(checks, c.check);
    EXPECT_EQ(check.ok, c.ok) << c.what;
    EXPECT_EQ(check.words, c.words) << c.what;
  }
}

// Over the page's server, against this machine: a game of another patch made by the test and a
// port held by another program that the test starts.
TEST(LanCheck, NamesAnotherProgramOnThePortAndAGameOfAnotherPatch) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "the holder is a Linux program";
  UiFixture f;
  testkit::ScratchFolder home("lancheck");
  std::filesystem::create_directories(home / "Warcraft III");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the request reads it. Of the four version numbers the first three are expected in the words:
  // "1.29.2".
  std::ofstream(home / "Warcraft III" / "Warcraft III.exe", std::ios::binary)
      << "MZ" + testkit::VersionResource(1, 29, 2, 9231);
  // Points the search at the scratch folder, so that the result rests on the game made here and
  // not on one the machine may have.
  f.ui.wc3Context = [&] {
    wc3::SearchContext c;
    c.home = home.String();
    c.winePrefix = (home / "prefix").string();
    return c;
  };
  // Binding to port 0 lets the system pick a free port, so the test does not need 6112. The script
  // prints the number flushed, then pauses, which keeps the socket open.
  testkit::ChildProcess holder({"/usr/bin/python3", "-c",
                                "import signal, socket\n"
                                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                "s.bind(('127.0.0.1', 0))\n"
                                "print('port', s.getsockname()[1], flush=True)\n"
                                "signal.pause()\n"},  // until the test stops it
                               {});
  // The line is printed after the bind, so once it has arrived the port is surely held.
  auto port = holder.WaitForOutput(std::regex("port (\\d+)"));
  ASSERT_TRUE(port) << holder.Output();
  // The handler uses this one value both to look up the holders and in its words.
  f.ui.lanPort = std::stoi(*port);
  auto reply = f.Post("/lan-check", {});
  ASSERT_TRUE(reply);
  auto checks = nlohmann::json::parse(reply->body)["checks"];
  // Keyed by name so that the order of the checks does not matter. A missing one reads as null and
  // fails the comparisons below.
  std::map<std::string, nlohmann::json> byName;
  for (const auto& check : checks) byName[check["name"]] = check;
  EXPECT_EQ(byName["lan_port"]["ok"], false);
  EXPECT_EQ(byName["lan_port"]["words"],
            "UDP port " + *port + " is held by python3 (pid " + std::to_string(holder.Id()) +
                "), not by Warcraft III: the game cannot hear the network's games. Close that "
                "program, then start Warcraft III again.");
  EXPECT_EQ(byName["installation"]["ok"], false);
  EXPECT_EQ(byName["installation"]["words"],
            "Your Warcraft III is 1.29.2 (at " + (home / "Warcraft III").string() +
                "): the network's games need 1.30.1, and the LAN screen of another patch does not "
                "list them.");
  // The fixture never logs in here, so the games check stops at its first question.
  EXPECT_EQ(byName["games"]["words"], "You are not logged in: log in to see the games.");
  // The child is stopped only now, as it must hold the port while the request is answered.
  holder.RequestStop();
  holder.Wait();
}

}  // namespace
}  // namespace quorvane::api
