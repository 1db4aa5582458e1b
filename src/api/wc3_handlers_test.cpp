#include "api/wc3_handlers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "base/log.h"
#include "crypto/random.h"
#include "files/files.h"
#include "testkit/environment.h"
#include "testkit/log_capture.h"
#include "testkit/scratch_folder.h"
#include "testkit/ui_fixture.h"
#include "testkit/waits.h"

namespace quorvane::api {

using settings::ReadConfig;
using testkit::UiFixture;
namespace {

namespace fs = std::filesystem;

// Elsewhere than on Windows the game starts through Wine: a stand-in `wine` on PATH runs the
// stand-in game, a script. Without it there is no Wine at all.
struct Wc3Fixture : UiFixture {
  testkit::ScratchFolder homeFolder{"wc3ui"};
  const std::filesystem::path& home = homeFolder.Path();
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit Wc3Fixture(bool wine = true) {
    fs::create_directories(home / "bin");
    if (wine && !kWindowsPaths) {
      std::ofstream(home / "bin" / "wine") << "#!/bin/sh\nexec /bin/sh \"$1\"\n";
      fs::permissions(home / "bin" / "wine", fs::perms::owner_all);
    }
    if constexpr (!kWindowsPaths) testkit::SetEnv("PATH", (home / "bin").string());
    ui.wc3Context = [this] {
      wc3::SearchContext c;
      c.home = home.string();
      c.winePrefix = (home / "prefix").string();
      return c;
    };
  }
  ~Wc3Fixture() {
    if constexpr (!kWindowsPaths) testkit::SetEnv("PATH", oldPath);
  }
};

// A harmless stand-in for the game's executable: a script that leaves a marker when started
// (where scripts run as programs; on Windows the start itself fails, unseen).
void FakeGame(const fs::path& folder, const fs::path& marker) {
  fs::create_directories(folder);
  std::ofstream(folder / "Warcraft III.exe")
      << "#!/bin/sh\n/usr/bin/touch '" << marker.string() << "'\n";
  fs::permissions(folder / "Warcraft III.exe", fs::perms::owner_exec | fs::perms::group_exec,
                  fs::perm_options::add);
}

// The page asks every few seconds: the log says what the search found once, and again only
// when that changes.
TEST(Wc3Api, TheLogSaysWhatTheSearchFoundWhenItChanges) {
  Wc3Fixture f;
  LogCapture log;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.Post("/wc3", {}));
  EXPECT_EQ(log.Count("[wcupdate] didn't find any wc3 installation at all"), 1);
  FakeGame(f.home / "Desktop" / "Warcraft III", f.home / "started");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.Post("/wc3", {}));
  EXPECT_EQ(log.Count("[wcupdate] detected wc3 installation at "), 1);
  fs::remove_all(f.home / "Desktop");
  ASSERT_TRUE(f.Post("/wc3", {}));
  EXPECT_EQ(log.Count("[wcupdate] didn't find any wc3 installation at all"), 2);
}

TEST(Wc3Api, QueryBackupAndStart) {
  Wc3Fixture f;
  auto none = nlohmann::json::parse(f.Post("/wc3", {})->body);
  EXPECT_TRUE(none["installation"].is_null());
  EXPECT_EQ(none["home_dir"], f.home.string());
  EXPECT_EQ(none["backup_dir"], (f.home / "wc3").string());
  EXPECT_EQ(none["runs_in_wine"], !kWindowsPaths);

  fs::path game = f.home / "Desktop" / "Warcraft III";
  fs::path marker = f.home / "started";
  FakeGame(game, marker);
  auto detected = nlohmann::json::parse(f.Post("/wc3", {})->body);
  EXPECT_EQ(detected["installation"]["path"], game.string());

  auto backup = f.Post("/wc3-backup", {{"path", game.string()}});
  EXPECT_EQ(nlohmann::json::parse(backup->body),
            (nlohmann::json{{"path", (f.home / "wc3").string()}}));
  auto again = nlohmann::json::parse(f.Post("/wc3-backup", {{"path", game.string()}})->body);
  EXPECT_EQ(again["error"], "Error backing up WC3: destination directory " +
                                (f.home / "wc3").string() + " already exists");
  auto found = nlohmann::json::parse(f.Post("/wc3", {})->body);
  EXPECT_EQ(found["installation"]["path"], (f.home / "wc3").string());
  EXPECT_EQ(found["installation"]["correct_patch"], false);
  EXPECT_EQ(found["installation"]["backup"], true);

  auto started =
      nlohmann::json::parse(f.Post("/wc3-start", {{"path", (f.home / "wc3").string()}})->body);
  // A script is no Windows program: there the start fails, and says so.
  EXPECT_EQ(started["success"], !kWindowsPaths) << started;
  if constexpr (!kWindowsPaths) {
    EXPECT_TRUE(testkit::Eventually([&] { return fs::exists(marker); }));
  }
}

// Another program on this machine must not make the client run or copy what it likes.
TEST(Wc3Api, ActsOnlyOnFoldersItReported) {
  Wc3Fixture f;
  fs::path planted = f.home / "planted";
  fs::path marker = f.home / "started";
  FakeGame(planted, marker);
  FakeGame(f.home / "Warcraft III", f.home / "real");
  ASSERT_FALSE(nlohmann::json::parse(f.Post("/wc3", {})->body)["installation"].is_null());
  LogCapture log;
  for (const std::string& path : {planted.string(), f.home.string(), std::string("/tmp"),
                                  (f.home / "Warcraft III/../planted").string(), std::string()}) {
    EXPECT_EQ(f.Post("/wc3-start", {{"path", path}})->body,
              R"({"success":false,"error":"That folder is not a detected installation."})")
        << path;
    EXPECT_EQ(f.Post("/wc3-backup", {{"path", path}})->body,
              R"({"error":"Error backing up WC3: not a detected installation."})")
        << path;
  }
  EXPECT_EQ(log.Count("[ui] refused to start the game in "), 5);
  EXPECT_EQ(log.Count("[ui] refused to back up "), 5);
  EXPECT_FALSE(fs::exists(f.home / "wc3"));
  // The refused start of the planted folder would have left its marker long before the real
  // game's start below leaves its own.
  f.Post("/wc3-start", {{"path", (f.home / "Warcraft III").string()}});
  if constexpr (kWindowsPaths) return;
  ASSERT_TRUE(testkit::Eventually([&] { return fs::exists(f.home / "real"); }));
  EXPECT_FALSE(fs::exists(marker));
}

// A game another user could have planted or changed is never started, and on Linux the game is
// never run as if it were a program of this system: Wine runs it, or nothing does.
TEST(Wc3Api, GamesOthersCouldChangeAndStartsWithoutWineAreRefused) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "Linux owners and modes";
  struct Case {
    const char* name;
    // What another user could do; false when this test cannot stand for them.
    std::function<bool(const fs::path& folder)> expose;
    bool wine;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a folder others can write",
       [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::all);
         return true;
       },
       true, "can be written by other users"},
      {"a game others can write",
       [](const fs::path& folder) {
         fs::permissions(folder / "Warcraft III.exe", fs::perms::others_write,
                         fs::perm_options::add);
         return true;
       },
       true, "can be written by other users"},
      {"a game of another user",
       [](const fs::path& folder) {
         return testkit::GiveToAnotherUser((folder / "Warcraft III.exe").string());
       },
       true, "belongs to another user"},
      // Wine loads the game's DLLs from its folder first: theirs would run as the player.
      {"a Game.dll of another user",
       [](const fs::path& folder) {
         std::ofstream(folder / "Game.dll") << "code";
         return testkit::GiveToAnotherUser((folder / "Game.dll").string());
       },
       true, "Game.dll belongs to another user"},
      {"a Storm.dll anyone may write",
       [](const fs::path& folder) {
         std::ofstream(folder / "Storm.DLL") << "code";
         fs::permissions(folder / "Storm.DLL", fs::perms::others_write, fs::perm_options::add);
         return true;
       },
       true, "Storm.DLL can be written by other users"},
      {"no Wine", [](const fs::path&) { return true; }, false,
       "Wine is needed to start Warcraft III on Linux"},
  };
  for (const Case& c : cases) {
    Wc3Fixture f(c.wine);
    fs::path game = f.home / "games" / "wc3";
    fs::path marker = f.home / "started";
    FakeGame(game, marker);
    if (!c.expose(game)) continue;  // only root can give a file to another user
    auto named = nlohmann::json::parse(f.Post("/wc3-path", {{"path", game.string()}})->body);
    auto detected = nlohmann::json::parse(f.Post("/wc3", {})->body);
    auto started = nlohmann::json::parse(f.Post("/wc3-start", {{"path", game.string()}})->body);
    if (c.wine) {
      EXPECT_NE(named.value("error", "").find(c.error), std::string::npos) << c.name << named;
      EXPECT_TRUE(detected["installation"].is_null()) << c.name;
      EXPECT_EQ(started["success"], false) << c.name;
    } else {
      EXPECT_EQ(detected["installation"]["path"], game.string()) << c.name;
      EXPECT_EQ(started["error"], "Warcraft III could not be started: " + c.error + ".");
    }
    // Nothing was started.
    EXPECT_FALSE(fs::exists(marker)) << c.name;
  }
}

// A folder the player types counts once it holds the game, and is remembered; a start whose
// executable has gone says so instead of answering success.
TEST(Wc3Api, AFolderThePlayerNamesAndAStartThatFails) {
  Wc3Fixture f;
  fs::path game = f.home / "somewhere" / "WC3 1.30.1";
  EXPECT_EQ(f.Post("/wc3-path", {{"path", game.string()}})->body,
            R"({"error":"Warcraft III.exe is not in that folder."})");
  FakeGame(game, f.home / "started");
  auto named = nlohmann::json::parse(f.Post("/wc3-path", {{"path", game.string()}})->body);
  EXPECT_EQ(named["installation"]["path"], game.string()) << named;
  EXPECT_EQ(nlohmann::json::parse(f.Post("/get-config", {})->body)["wc3_path"], game.string());
  EXPECT_EQ(ReadConfig(f.ui.configFolders).wc3Path, game.string());
  // The switches saved later keep the folder.
  f.Post("/set-config", {{"no_broadcast", "yes"}});
  EXPECT_EQ(ReadConfig(f.ui.configFolders).wc3Path, game.string());

  // The executable itself, or a path from the home folder written with "~", name the same folder.
  for (const std::string& typed : {(game / "Warcraft III.exe").string(),
                                   std::string("  ~/somewhere/WC3 1.30.1/Warcraft III.exe ")}) {
    if (kWindowsPaths && typed.find('~') != std::string::npos) continue;
    auto again = nlohmann::json::parse(f.Post("/wc3-path", {{"path", typed}})->body);
    EXPECT_EQ(again["installation"]["path"], game.string()) << typed << again;
  }

  fs::remove(game / "Warcraft III.exe");
  auto failed = nlohmann::json::parse(f.Post("/wc3-start", {{"path", game.string()}})->body);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["error"],
            "Warcraft III could not be started: Warcraft III.exe is not in " + game.string() + ".");
}

}  // namespace
}  // namespace quorvane::api
