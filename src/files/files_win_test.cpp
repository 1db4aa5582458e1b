// The Windows side of files and processes: wide-character paths and CreateProcessW.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/random.h"
#include "files/files.h"
#include "testkit/waits.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  // The ä puts a character outside ASCII into every path made from this folder, and the random
  // part keeps runs apart.
  fs::path path = fs::temp_directory_path() / PathFromUtf8("quorvane-ä-" + RandomHex(6).value());
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    // A program that a test started may still be using the folder. The error is then ignored,
    // since a destructor must not throw.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string At(const std::string& relative) const {
    return Utf8FromPath(path / PathFromUtf8(relative));
  }
};

// Binary mode keeps line endings as they are. A file that does not exist yet reads as "", which
// the polling below relies on.
std::string Read(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FilesOnWindows, UnicodeNamesInWritesAndCopies) {
  TempDir t;
  // None of these folders exists yet, so the write has to make them.
  std::string settings = t.At("Jöns/tolvanet/quorvane/cfg.json");
  ASSERT_TRUE(WriteFileAtomically(settings, "{\"a\":1}"));
  ASSERT_TRUE(WriteFileAtomically(settings, "{}"));  // replaces the file in place
  EXPECT_EQ(Read(settings), "{}");

  fs::create_directories(PathFromUtf8(t.At("src/Maps/Ελληνικά")));
  std::ofstream(PathFromUtf8(t.At("src/Warcraft III.exe")), std::ios::binary) << "MZ";
  std::ofstream(PathFromUtf8(t.At("src/Maps/Ελληνικά/地图.w3x")), std::ios::binary)
      << std::string(100000, 'm');
  ASSERT_TRUE(CopyTree(t.At("src"), t.At("home/wc3")));
  EXPECT_EQ(Read(t.At("home/wc3/Warcraft III.exe")), "MZ");
  EXPECT_EQ(Read(t.At("home/wc3/Maps/Ελληνικά/地图.w3x")).size(), 100000u);
  EXPECT_FALSE(CopyTree(t.At("missing"), t.At("x")));
  EXPECT_FALSE(CopyTree(t.At("src/Warcraft III.exe"), t.At("y")));
}

TEST(FilesOnWindows, StartsAProgramInTheFolderGiven) {
  TempDir t;
  std::string folder = t.At("Spiel ü");
  fs::create_directories(PathFromUtf8(folder));
  // The name has no extension, so this also covers the step that adds .exe.
  std::string cmd = FindOnPath("cmd");
  ASSERT_FALSE(cmd.empty());
  // The output name is relative, so where.txt appears in `folder` only if the program really
  // started there. Without arguments, cd prints the current folder.
  ASSERT_TRUE(StartDetached(cmd, {"/c", "cd > where.txt"}, folder));
  std::string where;
  // StartDetached does not wait for the program, so its output is polled for.
  ASSERT_TRUE(testkit::Eventually([&] {
    where = Read(folder + "/where.txt");
    return !where.empty();
  }));
  // Only the ASCII part is compared, because cmd writes redirected output in a console code page
  // and the ü may not arrive as UTF-8.
  EXPECT_NE(where.find("Spiel"), std::string::npos) << where;
  EXPECT_FALSE(StartDetached(t.At("no-such-program.exe"), {}));
}

TEST(FilesOnWindows, SettingsLiveInTheApplicationDataFolders) {
  SettingsBases bases = SettingsFolders();
  EXPECT_FALSE(bases.user.empty());
  EXPECT_FALSE(bases.system.empty());
  EXPECT_NE(bases.user, bases.system);
  EXPECT_TRUE(HomeFolder().has_value());
}

}  // namespace
}  // namespace quorvane
