#include "wc3/installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/random.h"

namespace quorvane::wc3 {
namespace {

namespace fs = std::filesystem;

class Wc3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    context.home = home.string();
    context.winePrefix = (home / "prefix").string();
    std::ofstream(scratch) << "1.30.1";
    context.expectedDigest = md5sum(scratch.string());  // stands in for the real executable's
  }
  void TearDown() override { fs::remove_all(root); }

  void Install(const fs::path& folder, bool rightPatch) {
    fs::create_directories(folder);
    std::ofstream(folder / kExecutable) << (rightPatch ? "1.30.1" : "1.29");
  }

  fs::path root = fs::temp_directory_path() / ("quorvane-wc3-" + RandomHex(4).value());
  fs::path home = root / "home" / "player";
  fs::path scratch = root / "digest";
  SearchContext context;
};

TEST_F(Wc3Test, DigestOfAKnownText) {
  std::ofstream(root / "abc") << "abc";
  EXPECT_EQ(md5sum((root / "abc").string()), "900150983cd24fb0d6963f7d28e17f72");
  LogCapture log;
  EXPECT_EQ(md5sum((root / "missing").string()), "");
  EXPECT_TRUE(log.Contains("[wcupdate] md5 warning: error reading path "));
}

// Lutris, Bottles and Proton keep the game in a prefix of their own; those that are there count,
// after the fixed folders, and the folder the player named comes before every other.
TEST_F(Wc3Test, GameManagerPrefixesAndTheChosenFolder) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "Linux players' folders";
  fs::path lutris = home / "Games/warcraft-iii/drive_c/Program Files (x86)/Warcraft III";
  fs::path bottles = home / ".local/share/bottles/bottles/wc3/drive_c/Program Files/Warcraft III";
  fs::path flatpak =
      home / ".var/app/com.usebottles.bottles/data/bottles/bottles/b/drive_c/Warcraft III";
  fs::path proton = home / ".local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/Warcraft III";
  for (const fs::path& p : {lutris, bottles, flatpak, proton}) Install(p, false);
  fs::create_directories(home / "Games/empty-prefix/drive_c");
  auto list = Candidates(context);
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(list.end() - 4, list.end()),
            (std::vector<std::string>{lutris.string(), bottles.string(), flatpak.string(),
                                      proton.string()}));
  Install(proton, true);
  auto found = GetWC3Installation(context);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, proton.string());
  EXPECT_TRUE(found->CorrectPatch);

  context.chosen = (root / "elsewhere").string();
  Install(context.chosen, true);
  EXPECT_EQ(Candidates(context).front(), context.chosen);
  EXPECT_EQ(GetWC3Installation(context)->Path, context.chosen);
  EXPECT_TRUE(HoldsExecutable(context.chosen));
  EXPECT_FALSE(HoldsExecutable(home.string()));
  EXPECT_FALSE(HoldsExecutable(""));
}

TEST_F(Wc3Test, CandidatesInOrder) {
  auto list = Candidates(context);
  std::vector<std::string> want;
  for (const char* sub : {"Warcraft III", "wc3", "Documents/Warcraft III", "Documents/wc3",
                          "Desktop/Warcraft III", "Desktop/wc3"}) {
    want.push_back(JoinPath(home.string(), sub));
  }
  if constexpr (kWindowsPaths) {
    for (const char* fixed :
         {"C:\\Program Files\\Warcraft III", "C:\\Program Files (x86)\\Warcraft III",
          "C:\\Warcraft III", "C:\\wc3"}) {
      want.push_back(fixed);
    }
    EXPECT_EQ(list, want);
    EXPECT_EQ(want[3], home.string() + "\\Documents\\wc3");
    return;
  }
  // Real folders with "/" elsewhere: no "Documents\\wc3" or "C:\\..." taken literally.
  for (const char* sub :
       {"drive_c/Program Files/Warcraft III", "drive_c/Program Files (x86)/Warcraft III",
        "drive_c/Warcraft III", "drive_c/wc3"}) {
    want.push_back((home / "prefix" / sub).string());
  }
  want.push_back((home / "Games" / "Warcraft III").string());
  want.push_back((home / "Games" / "wc3").string());
  EXPECT_EQ(list, want);
  for (const auto& path : list) EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  SearchContext unknown;
  unknown.winePrefix = "";
  EXPECT_TRUE(Candidates(unknown).empty());
}

TEST_F(Wc3Test, FindsTheRightPatchAndLogsTheFirstWrongOne) {
  LogCapture log;
  EXPECT_FALSE(GetWC3Installation(context));
  // As the log writes them: a Windows path's backslashes come escaped.
  EXPECT_TRUE(log.Contains("[wcupdate] didn't find any wc3 installation at all (checked [" +
                           EscapeControls((home / "Warcraft III").string()) + " "));

  Install(home / "Warcraft III", false);
  Install(home / "wc3", false);
  Install(home / "Documents" / "wc3", true);
  auto found = GetWC3Installation(context);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, (home / "Documents" / "wc3").string());
  EXPECT_TRUE(found->CorrectPatch);
  EXPECT_TRUE(found->Backup);
  EXPECT_EQ(log.Count("but patch is wrong"), 1);
  EXPECT_TRUE(log.Contains("[wcupdate] detected wc3 installation at " +
                           EscapeControls((home / "Warcraft III").string()) +
                           ", but patch is wrong"));

  fs::remove_all(home / "Documents" / "wc3");
  found = GetWC3Installation(context);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, (home / "Warcraft III").string());
  EXPECT_FALSE(found->CorrectPatch);
}

TEST_F(Wc3Test, FindsTheGameInsideTheWinePrefix) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "Windows runs the game itself, without a prefix";
  Install(home / "prefix" / "drive_c" / "Program Files (x86)" / "Warcraft III", true);
  auto found = GetWC3Installation(context);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->CorrectPatch);
}

TEST_F(Wc3Test, BackupOnceThenAlreadyExists) {
  fs::path game = root / "games" / "Warcraft III";
  Install(game, true);
  auto copied = CopyWC3Installation(WC3Installation{game.string()}, home.string());
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(*copied, (home / "wc3").string());
  EXPECT_TRUE(fs::exists(home / "wc3" / kExecutable));
  auto again = CopyWC3Installation(WC3Installation{game.string()}, home.string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "destination directory " + *copied + " already exists");
  EXPECT_EQ(CopyWC3Installation(WC3Installation{game.string()}, "").error().message,
            "unable to determine your home directory");
  // The copy is itself a candidate, reported as the backup it is.
  auto found = GetWC3Installation(context);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, *copied);
  EXPECT_TRUE(found->Backup);
}

// Copying a folder into a folder inside it would copy the copy, level after level.
TEST_F(Wc3Test, BackupIntoItselfIsRefused) {
  Install(home / "Warcraft III", true);
  std::vector<fs::path> sources{home, home / ".", home.parent_path()};
  std::error_code ec;  // where the system lets us make links
  fs::create_directory_symlink(home, root / "link-to-home", ec);
  if (!ec) sources.push_back(root / "link-to-home");
  for (const fs::path& source : sources) {
    auto copied = CopyWC3Installation(WC3Installation{source.string()}, home.string());
    ASSERT_FALSE(copied) << source;
    EXPECT_NE(copied.error().message.find("a folder inside it"), std::string::npos) << source;
  }
  EXPECT_FALSE(fs::exists(home / "wc3"));
}

TEST_F(Wc3Test, BackupOfAMissingFolderFails) {
  auto copied = CopyWC3Installation(WC3Installation{(root / "nowhere").string()}, home.string());
  EXPECT_FALSE(copied);
}

}  // namespace
}  // namespace quorvane::wc3
