// The whole program in --headless mode against the fake services: log in through the API, see
// the advertisement reach a fake LAN client on port 6112, relay a join to the scripted game host,
// and see SIGTERM (on Windows a Ctrl-C) withdraw it all. Runs
// inside the test command's own network namespace.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/hex.h"
#include "crypto/random.h"
#include "files/files.h"
#include "protocol/packet_ids.h"
#include "simnet/fake_services.h"
#include "simnet/game_host.h"
#include "simnet/lobby_packets.h"
#include "simnet/records.h"
#include "testkit/child_process.h"
#include "testkit/datagrams.h"
#include "testkit/scratch_folder.h"
#include "testkit/waits.h"

namespace quorvane {
namespace {

using simnet::FakeReply;

using Program = testkit::ChildProcess;

TEST(Headless, LoginAdvertisesAndSigtermWithdraws) {
  simnet::FakeServices services;
  simnet::ScriptedGameHost gameHost;
  simnet::RecordSpec spec;
  spec.name = "e2e game";
  spec.address = Ipv4::Loopback();
  spec.port = static_cast<std::uint16_t>(gameHost.Port());
  services.Set("/corv-login",
               FakeReply{.body = R"({"name":"Player","session_key":77,"war3version":30})"});
  services.Set("/tolvalink/list.php", FakeReply{.body = EncodeHexLower(simnet::BuildRecord(spec))});
  services.Set("/games", FakeReply{.body = "[]"});
  services.Set("/tolvalink/quorvane_thirdpartymap.php",
               FakeReply{.body = "203.0.113.250 Test-Bot\n"});
  testkit::FakeLanClient lan(6112);
  testkit::ScratchFolder configFolder("e2e");
  const std::filesystem::path& config = configFolder.Path();

  Program program(
      {QUORVANE_BINARY, "--headless"},
      {"QUORVANE_WEB_URL=" + services.Url(), "QUORVANE_ACCOUNT_URL=" + services.Url(),
       "QUORVANE_ACCOUNT_FALLBACK_URL=" + services.Url(), "QUORVANE_GAMEINFO_URL=" + services.Url(),
       "XDG_CONFIG_HOME=" + config.string()});
  auto served =
      program.WaitForOutput(std::regex(R"(\[ui\] serving the page on (127\.0\.0\.1:\d+) )"));
  ASSERT_TRUE(served) << program.Output();
  auto url = std::optional<std::string>("http://" + *served);
  auto launch =
      program.WaitForOutput(std::regex(R"(Open (http://\S+/#key=(\w+)) in your browser)"));
  ASSERT_TRUE(launch) << program.Output();
  EXPECT_NE(program.Output().find("starting up"), std::string::npos);
  // The text list's games are advertised once the third-party bot list is known.
  ASSERT_TRUE(program.WaitForOutput(std::regex(R"(the third-party bot list is loaded)")))
      << program.Output();

  httplib::Client client(*url);
  EXPECT_EQ(
      client.Post("/login", "username=player&password=secret", "application/x-www-form-urlencoded")
          ->status,
      403);  // without the key
  httplib::Headers withKey{{"X-Quorvane-Key", launch->substr(launch->find("#key=") + 5)}};
  auto login = client.Post("/login", withKey, "username=player&password=secret",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body, R"({"name":"Player","session_key":77,"war3version":30,"error":""})");

  auto isId = [](std::uint8_t id) {
    return
        [id](const testkit::ReceivedDatagram& d) { return d.data.size() > 1 && d.data[1] == id; };
  };
  ASSERT_TRUE(testkit::Eventually([&] {
    auto got = lan.Received();
    return std::any_of(got.begin(), got.end(), [&](const testkit::ReceivedDatagram& d) {
      return std::search(d.data.begin(), d.data.end(), spec.name.begin(), spec.name.end()) !=
             d.data.end();
    });
  })) << program.Output();
  auto before = lan.Received();
  // This client's advertisement of the game (a client of another test may advertise too).
  auto info = std::find_if(before.begin(), before.end(), [&](const testkit::ReceivedDatagram& d) {
    return isId(0x30)(d) && std::search(d.data.begin(), d.data.end(), spec.name.begin(),
                                        spec.name.end()) != d.data.end();
  });
  ASSERT_NE(info, before.end());
  std::uint32_t uid = *protocol::ReadUint32At(info->data, 12);

  // The game's join, on the port the advertisement names (its last field), reaches the host;
  // the host's slot table comes back.
  auto joinPort = protocol::ReadUint16At(info->data, info->data.size() - 2);
  ASSERT_TRUE(joinPort);
  auto conn = TcpConnection::Connect(Ipv4::Loopback(), *joinPort, std::chrono::seconds(5));
  ASSERT_TRUE(conn) << conn.error().message;
  simnet::FakeLocalClient local(std::move(*conn));
  local.Send(simnet::ReqJoinPacket({uid, spec.entryKey, 6112, "LocalHero"}));
  ASSERT_TRUE(gameHost.WaitForJoin()) << program.Output();
  gameHost.Send(simnet::SlotInfoJoinPacket({.slots = {{.pid = 2}}, .pid = 2}, Ipv4::Loopback(), 0));
  EXPECT_TRUE(local.WaitFor([](const std::vector<protocol::Bytes>& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const protocol::Bytes& f) {
      return f.size() > 1 && f[1] == protocol::w3gs::kSlotInfoJoin;
    });
  })) << program.Output();

  size_t seen = lan.Received().size();
  // A join in progress too, that has sent nothing yet: the end waits for it.
  auto pending = TcpConnection::Connect(Ipv4::Loopback(), *joinPort, std::chrono::seconds(5));
  ASSERT_TRUE(pending);
  // While the program ends, its lock never names a port it has let go of: another user could
  // take the port and be sent the key. A refused connect counts only when the lock still names
  // the port after it.
  const auto lockFile = config / "tolvanet" / "quorvane" / "quorvane.lock";
  const std::string page = url->substr(0, url->find('/', 7));
  const int pagePort = std::stoi(page.substr(page.rfind(':') + 1));
  auto names = [&] {
    std::ifstream in(lockFile);
    std::string text;
    std::getline(in, text);
    return text.find(page) != std::string::npos;
  };
  std::atomic<bool> ending{true};
  std::atomic<int> deadPortNamed{0};
  std::thread watcher([&] {
    while (ending) {
      if (names() &&
          !TcpConnection::Connect(Ipv4::Loopback(), pagePort, std::chrono::milliseconds(500)) &&
          ending && names()) {
        ++deadPortNamed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  program.RequestStop();
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  ending = false;
  watcher.join();
  EXPECT_EQ(deadPortNamed, 0);
  EXPECT_TRUE(local.WaitForClose());  // the relayed game ended with the program
  // Everything the program sent is queued at the recorder once it has ended; a marker sent now
  // arrives behind all of it.
  const protocol::Bytes marker{0xAA, 0x55};
  lan.SendTo(lan.Port(), marker);
  ASSERT_TRUE(testkit::Eventually([&] { return lan.Received().back().data == marker; }));
  auto after = lan.Received();
  std::vector<testkit::ReceivedDatagram> tail(after.begin() + static_cast<long>(seen),
                                              after.end() - 1);
  ASSERT_GE(tail.size(), 2u) << program.Output();
  auto decreate = std::find_if(tail.begin(), tail.end(), isId(0x33));
  ASSERT_NE(decreate, tail.end());
  EXPECT_EQ(protocol::ReadUint32At(decreate->data, 4), uid);
  EXPECT_EQ(tail.back().data[1], 0x2F);  // a search closes the withdrawal
  // One withdrawal: per target, one search after the one game's DECREATEGAME (a poll cycle
  // that ran meanwhile adds one of each).
  EXPECT_EQ(std::count_if(tail.begin(), tail.end(), isId(0x2F)),
            std::count_if(tail.begin(), tail.end(), isId(0x33)));
  EXPECT_EQ(program.Output().find("secret"), std::string::npos);
  std::string key = launch->substr(launch->find("key=") + 4);
  auto log = program.Output();
  EXPECT_EQ(log.find(key), log.rfind(key)) << "the key is printed once, never logged";
}

// A second client finds the first by its lock and points to its page instead of advertising
// unseen; a lock file left by a client that died (nobody holds it) does not count.
TEST(Headless, ASecondClientPointsToTheFirst) {
  testkit::ScratchFolder configFolder("two");
  const std::filesystem::path& config = configFolder.Path();
  // The settings folder wherever the system keeps it.
  const std::vector<std::string> env{
      "XDG_CONFIG_HOME=" + config.string(), "APPDATA=" + config.string(),
      "QUORVANE_WEB_URL=http://127.0.0.1:1", "QUORVANE_ACCOUNT_URL=http://127.0.0.1:1"};
  std::filesystem::create_directories(config / "tolvanet" / "quorvane");
  std::ofstream(config / "tolvanet" / "quorvane" / "quorvane.lock") << "http://127.0.0.1:9/#key=0";
  Program first({QUORVANE_BINARY, "--headless"}, env);
  auto launch = first.WaitForOutput(std::regex(R"(Open (http://\S+/#key=\w+) in your browser)"));
  ASSERT_TRUE(launch) << first.Output();

  Program second({QUORVANE_BINARY, "--headless"}, env);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(second.Output().find("serving the page"), std::string::npos) << second.Output();
  EXPECT_NE(
      second.Output().find("Quorvane is already running: open " + *launch + " in your browser"),
      std::string::npos)
      << second.Output();
  if constexpr (!kWindowsPaths) {
    auto mode = std::filesystem::status(config / "tolvanet/quorvane/quorvane.lock").permissions();
    EXPECT_EQ(mode & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  first.RequestStop();
  EXPECT_EQ(first.Wait(), 0);
}

// What a program printed, with Windows' line ends as everywhere else.
std::string Unix(std::string text) {
  std::erase(text, '\r');
  return text;
}

// `--quit` asks the running client to end through its own API, and waits until it has;
// `--running` says whether one runs. Both find it by its lock in the settings folder.
TEST(Headless, QuitEndsTheRunningClient) {
  testkit::ScratchFolder configFolder("quit");
  const std::filesystem::path& config = configFolder.Path();
  const std::vector<std::string> env{
      "XDG_CONFIG_HOME=" + config.string(), "APPDATA=" + config.string(),
      "QUORVANE_WEB_URL=http://127.0.0.1:1", "QUORVANE_ACCOUNT_URL=http://127.0.0.1:1"};
  auto run = [&](const char* option) {
    Program p({QUORVANE_BINARY, option}, env);
    int status = p.Wait();
    return std::pair(status, Unix(p.Output()));
  };
  EXPECT_EQ(run("--running"), std::pair(1, std::string("Quorvane is not running.\n")));
  EXPECT_EQ(run("--quit"), std::pair(0, std::string("Quorvane is not running.\n")));
  Program first({QUORVANE_BINARY, "--headless"}, env);
  ASSERT_TRUE(first.WaitForOutput(std::regex(R"(Open http://\S+/#key=\w+ in your browser)")))
      << first.Output();
  EXPECT_EQ(run("--running"), std::pair(0, std::string("Quorvane is running.\n")));
  EXPECT_EQ(run("--quit"), std::pair(0, std::string("Quorvane has quit.\n")));
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_NE(first.Output().find("[ui] asked to quit"), std::string::npos) << first.Output();
  EXPECT_EQ(run("--running").first, 1);
}

TEST(Headless, HelpAndVersion) {
  Program version({QUORVANE_BINARY, "--version"}, {});
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_TRUE(std::regex_match(Unix(version.Output()), std::regex("quorvane [0-9]+\n")))
      << version.Output();
  Program bad({QUORVANE_BINARY, "--bogus"}, {});
  EXPECT_EQ(bad.Wait(), 2);
  // One line naming it and where to look, not the whole usage.
  EXPECT_EQ(Unix(bad.Output()),
            "quorvane: unrecognized option '--bogus'\n"
            "Try 'quorvane --help' for more information.\n");
}

}  // namespace
}  // namespace quorvane
