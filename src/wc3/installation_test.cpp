/*
 * Tests the search for the game, its digest check and the backup on real files below a temporary
 * root. No real game is needed: the fixture expects the digest of a short text, and an
 * installation is just a folder whose executable holds that text or another one. Tests build the
 * folders they want, then check which is found, in what order and with what log lines.
 */
#include "wc3/installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "crypto/random.h"
#include "files/files.h"
#include "testkit/log_capture.h"

namespace quorvane::wc3 {
namespace {

namespace fs = std::filesystem;

// Sets up an empty home folder with a Wine prefix path inside it; the prefix itself exists only
// once a test installs something there.
class Wc3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // This also creates root_ above it, which the scratch file below needs.
    fs::create_directories(home_);
    context_.home = home_.string();
    context_.winePrefix = (home_ / "prefix").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(scratch_) << "1.30.1";
    context_.expectedDigest = Md5sum(scratch_.string());  // stands in for the real executable's
  }
  void TearDown() override { fs::remove_all(root_); }

  // Only the text differs, and with it the digest. A second call for the same folder overwrites
  // the file, which turns a wrong patch into the right one.
  void install(const fs::path& folder, bool rightPatch) {
    fs::create_directories(folder);
    std::ofstream(folder / kExecutable) << (rightPatch ? "1.30.1" : "1.29");
  }

  // Declared first because home_ and scratch_ are built from it, and members are initialised in
  // order of declaration. The random part keeps runs apart.
  fs::path root_ = fs::temp_directory_path() / ("quorvane-wc3-" + RandomHex(4).value());
  fs::path home_ = root_ / "home" / "player";
  fs::path scratch_ = root_ / "digest";
  SearchContext context_;
};

TEST_F(Wc3Test, DigestOfAKnownText) {
  std::ofstream(root_ / "abc") << "abc";
  // The well-known MD5 test value for "abc".
  EXPECT_EQ(Md5sum((root_ / "abc").string()), "900150983cd24fb0d6963f7d28e17f72");
  LogCapture log;
  // An unreadable file gives the empty text, which cannot equal a real digest, so such a folder
  // counts as the wrong patch.
  EXPECT_EQ(Md5sum((root_ / "missing").string()), "");
  EXPECT_TRUE(log.Contains("[wcupdate] md5 warning: error reading path "));
}

// Lutris, Bottles and Proton keep the game in a prefix of their own; those that are there count,
// after the fixed folders, and the folder the player named comes before every other.
TEST_F(Wc3Test, GameManagerPrefixesAndTheChosenFolder) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "Linux players' folders";
  fs::path lutris = home_ / "Games/warcraft-iii/drive_c/Program Files (x86)/Warcraft III";
  fs::path bottles = home_ / ".local/share/bottles/bottles/wc3/drive_c/Program Files/Warcraft III";
  fs::path flatpak =
      home_ / ".var/app/com.usebottles.bottles/data/bottles/bottles/b/drive_c/Warcraft III";
  fs::path proton = home_ / ".local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/Warcraft III";
  // All four get the wrong patch: being there is enough to be listed, whatever the digest.
  for (const fs::path& p : {lutris, bottles, flatpak, proton}) install(p, false);
  // A prefix without a game folder must add nothing; otherwise it would show up among the last
  // four entries.
  fs::create_directories(home_ / "Games/empty-prefix/drive_c");
  auto list = Candidates(context_);
  // Guards the end() - 4 below, which would be invalid on a shorter list.
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(list.end() - 4, list.end()),
            (std::vector<std::string>{lutris.string(), bottles.string(), flatpak.string(),
                                      proton.string()}));
  // Now only the last candidate has the right patch, so the search has to pass the three wrong
  // ones before it.
  install(proton, true);
  auto found = GetWC3Installation(context_);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, proton.string());
  EXPECT_TRUE(found->correctPatch);

  // This folder and the Proton one now both have the right patch; the chosen one wins because it
  // is looked at first.
  context_.chosen = (root_ / "elsewhere").string();
  install(context_.chosen, true);
  EXPECT_EQ(Candidates(context_).front(), context_.chosen);
  EXPECT_EQ(GetWC3Installation(context_)->path, context_.chosen);
  EXPECT_TRUE(HoldsExecutable(context_.chosen));
  // The folder exists but has no executable directly inside it.
  EXPECT_FALSE(HoldsExecutable(home_.string()));
  EXPECT_FALSE(HoldsExecutable(""));
}

TEST_F(Wc3Test, CandidatesInOrder) {
  auto list = Candidates(context_);
  std::vector<std::string> want;
  for (const char* sub : {"Warcraft III", "wc3", "Documents/Warcraft III", "Documents/wc3",
                          "Desktop/Warcraft III", "Desktop/wc3"}) {
    want.push_back(JoinPath(home_.string(), sub));
  }
  // The last two folders are listed if they are absent or belong to the administrators.
  if constexpr (kWindowsPaths) {
    for (const char* fixed :
         {"C:\\Program Files\\Warcraft III", "C:\\Program Files (x86)\\Warcraft III",
          "C:\\Warcraft III", "C:\\wc3"}) {
      want.push_back(fixed);
    }
    EXPECT_EQ(list, want);
    EXPECT_EQ(want[3], home_.string() + "\\Documents\\wc3");
    return;
  }
  // Real folders with "/" elsewhere: no "Documents\\wc3" or "C:\\..." taken literally.
  for (const char* sub :
       {"drive_c/Program Files/Warcraft III", "drive_c/Program Files (x86)/Warcraft III",
        "drive_c/Warcraft III", "drive_c/wc3"}) {
    want.push_back((home_ / "prefix" / sub).string());
  }
  // These two are listed even when absent, unlike the folders inside game managers' prefixes.
  want.push_back((home_ / "Games" / "Warcraft III").string());
  want.push_back((home_ / "Games" / "wc3").string());
  EXPECT_EQ(list, want);
  for (const auto& path : list) EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  // With neither a home nor a prefix there is nothing to build a path from, not even the ".wine"
  // fallback. Windows has returned above, since its fixed folders need no home.
  SearchContext unknown;
  unknown.winePrefix = "";
  EXPECT_TRUE(Candidates(unknown).empty());
}

TEST_F(Wc3Test, FindsTheRightPatchAndLogsTheFirstWrongOne) {
  LogCapture log;
  // Nothing is installed yet, so the log has to list the folders that were tried.
  EXPECT_FALSE(GetWC3Installation(context_));
  // As the log writes them: a Windows path's backslashes come escaped.
  EXPECT_TRUE(log.Contains("[wcupdate] didn't find any wc3 installation at all (checked [" +
                           EscapeControls((home_ / "Warcraft III").string()) + " "));

  // The search meets "Warcraft III" first and remembers it as wrong, passes "wc3" without a log
  // line, skips the missing "Documents/Warcraft III" and stops at "Documents/wc3".
  install(home_ / "Warcraft III", false);
  install(home_ / "wc3", false);
  install(home_ / "Documents" / "wc3", true);
  auto found = GetWC3Installation(context_);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, (home_ / "Documents" / "wc3").string());
  EXPECT_TRUE(found->correctPatch);
  // The flag says only that the path contains the home folder; nothing was copied here.
  EXPECT_TRUE(found->backup);
  // Counted before the second search below, which logs the same line again.
  EXPECT_EQ(log.Count("but patch is wrong"), 1);
  EXPECT_TRUE(log.Contains("[wcupdate] detected wc3 installation at " +
                           EscapeControls((home_ / "Warcraft III").string()) +
                           ", but patch is wrong"));

  // Without a right patch the search falls back to the first wrong one, not the last.
  fs::remove_all(home_ / "Documents" / "wc3");
  found = GetWC3Installation(context_);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, (home_ / "Warcraft III").string());
  EXPECT_FALSE(found->correctPatch);
}

TEST_F(Wc3Test, FindsTheGameInsideTheWinePrefix) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "Windows runs the game itself, without a prefix";
  // This is the second of the places tried inside the prefix, and the home folder's own candidates
  // are all missing.
  install(home_ / "prefix" / "drive_c" / "Program Files (x86)" / "Warcraft III", true);
  auto found = GetWC3Installation(context_);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->correctPatch);
}

TEST_F(Wc3Test, BackupOnceThenAlreadyExists) {
  // Outside the home folder, so the destination is not inside the source and the search cannot
  // find the original later.
  fs::path game = root_ / "games" / "Warcraft III";
  install(game, true);
  auto copied = CopyWC3Installation(WC3Installation{game.string()}, home_.string());
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(*copied, (home_ / "wc3").string());
  EXPECT_TRUE(fs::exists(home_ / "wc3" / kExecutable));
  // An existing destination is refused rather than merged or overwritten.
  auto again = CopyWC3Installation(WC3Installation{game.string()}, home_.string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "destination directory " + *copied + " already exists");
  // The empty home is checked before anything else, so the existing copy does not matter here.
  EXPECT_EQ(CopyWC3Installation(WC3Installation{game.string()}, "").error().message,
            "unable to determine your home directory");
  // The copy is itself a candidate, reported as the backup it is.
  auto found = GetWC3Installation(context_);
  ASSERT_TRUE(found);
  // Only the copy in the home folder can be found, as the original is no candidate.
  EXPECT_EQ(found->path, *copied);
  EXPECT_TRUE(found->backup);
}

// Copying a folder into a folder inside it would copy the copy, level after level.
TEST_F(Wc3Test, BackupIntoItselfIsRefused) {
  install(home_ / "Warcraft III", true);
  // Each source holds home/wc3 at some depth. "home/." and the link below are other spellings of
  // the home folder, which match only because paths are resolved before they are compared.
  std::vector<fs::path> sources{home_, home_ / ".", home_.parent_path()};
  std::error_code ec;  // where the system lets us make links
  fs::create_directory_symlink(home_, root_ / "link-to-home", ec);
  // Where links cannot be made, the other three sources are still tested.
  if (!ec) sources.push_back(root_ / "link-to-home");
  for (const fs::path& source : sources) {
    auto copied = CopyWC3Installation(WC3Installation{source.string()}, home_.string());
    ASSERT_FALSE(copied) << source;
    EXPECT_NE(copied.error().message.find("a folder inside it"), std::string::npos) << source;
  }
  // The refusal comes before the copy starts, so no destination folder may be left behind.
  EXPECT_FALSE(fs::exists(home_ / "wc3"));
}

TEST_F(Wc3Test, BackupOfAMissingFolderFails) {
  // The destination does not lie inside the missing source, so that check passes and it is the
  // copy itself that fails.
  auto copied = CopyWC3Installation(WC3Installation{(root_ / "nowhere").string()}, home_.string());
  EXPECT_FALSE(copied);
}

}  // namespace
}  // namespace quorvane::wc3
