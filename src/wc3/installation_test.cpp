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
