/*
 * Sends the installation requests through the running UI server, with the search pointed at a
 * temporary home folder instead of the user's own. The single test is a sequence: its later steps
 * look at files that its earlier ones put there, so the order of the requests matters.
 */
#include "ui/wc3_handlers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "ui/ui_fixture.h"

namespace quorvane::ui {
namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test programs that run at the same time apart.
struct Wc3Fixture : UiFixture {
  fs::path home = fs::temp_directory_path() / ("quorvane-wc3ui-" + std::to_string(getpid()));
  Wc3Fixture() {
    fs::create_directories(home);
    // The search context is built anew on each call from this fixture's folder, so neither the
    // real home nor $WINEPREFIX plays a part.
    ui.wc3Context = [this] {
      wc3::SearchContext c;
      c.home = home.string();
      c.winePrefix = (home / "prefix").string();
      return c;
    };
  }
  ~Wc3Fixture() { fs::remove_all(home); }
};

TEST(Wc3Api, QueryBackupAndStart) {
  Wc3Fixture f;
  auto none = nlohmann::json::parse(f.Post("/wc3", {})->body);
  EXPECT_TRUE(none["installation"].is_null());
  EXPECT_EQ(none["home_dir"], f.home.string());

  // This name is not among the searched ones, so a search of the home folder does not come upon
  // it.
  fs::path game = f.home / "elsewhere";
  fs::create_directories(game);
  fs::path marker = f.home / "started";
  // A harmless stand-in for the game's executable.
  std::ofstream(game / "Warcraft III.exe") << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  chmod((game / "Warcraft III.exe").c_str(), 0755);

  auto backup = f.Post("/wc3-backup", {{"path", game.string()}});
  EXPECT_EQ(backup->body, R"({"path":")" + (f.home / "wc3").string() + R"("})");
  auto again = nlohmann::json::parse(f.Post("/wc3-backup", {{"path", game.string()}})->body);
  EXPECT_EQ(again["error"], "Error backing up WC3: destination directory " +
                                (f.home / "wc3").string() + " already exists");
  // The search looks at "wc3" in the home folder. The patch is reported as wrong because the
  // script's digest is not the expected one, and the backup flag is set because the path contains
  // the home folder.
  auto found = nlohmann::json::parse(f.Post("/wc3", {})->body);
  EXPECT_EQ(found["installation"]["path"], (f.home / "wc3").string());
  EXPECT_EQ(found["installation"]["correct_patch"], false);
  EXPECT_EQ(found["installation"]["backup"], true);

  EXPECT_EQ(f.Post("/wc3-start", {{"path", game.string()}})->body, R"({"success":true})");
  bool started = false;
  // The start does not wait for the program, so the marker is polled for: 300 rounds of 10 ms,
  // about three seconds at most.
  for (int i = 0; i < 300 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    started = fs::exists(marker);
  }
  EXPECT_TRUE(started);
  EXPECT_EQ(f.Post("/wc3-start", {{"path", (f.home / "empty").string()}})->body,
            R"({"success":true})");
}

}  // namespace
}  // namespace quorvane::ui
