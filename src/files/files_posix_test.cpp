/*
 * Runs CopyTree, StartDetached and FindOnPath against a real file system and real processes. A
 * test makes its own scratch folder, builds its input there and checks what is left on disk, and
 * the folder goes when the test ends. The PATH test also changes the current folder and PATH of
 * the whole process, so it puts both back as its last steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/files.h"
#include "testkit/waits.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  // The process id keeps test runs side by side apart, and the counter keeps folders within one
  // process apart.
  fs::path path = fs::temp_directory_path() /
                  ("quorvane-files-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    // Without access to the folder itself, remove_all could not list or empty it.
    fs::permissions(path, fs::perms::all, fs::perm_options::add);
    fs::remove_all(path);
  }
  static inline int counter = 0;
};

// Uses lstat, so a link is reported as itself. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits. A path that cannot be examined gives 0, which
// matches no mode expected here.
mode_t Mode(const fs::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(CopyTree, KeepsContentPermissionsAndLinks) {
  TempDir t;
  fs::path src = t.path / "src";
  fs::create_directories(src / "Maps" / "Download");
  std::ofstream(src / "Warcraft III.exe") << "MZ binary";
  std::ofstream(src / "Maps" / "Download" / "map.w3x") << std::string(200000, 'm');
  // The umask does not touch chmod, so the modes expected below are exact.
  chmod((src / "Warcraft III.exe").c_str(), 0755);
  chmod((src / "Maps").c_str(), 0750);
  // The target is relative and must be copied as written, not resolved to a path in the source.
  fs::create_symlink("Maps/Download/map.w3x", src / "link.w3x");
  fs::path dst = t.path / "home" / "nested" / "wc3";

  ASSERT_TRUE(CopyTree(src.string(), dst.string()));
  std::ifstream exe(dst / "Warcraft III.exe");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exe), {}), "MZ binary");
  EXPECT_EQ(fs::file_size(dst / "Maps" / "Download" / "map.w3x"), 200000u);
  EXPECT_EQ(Mode(dst / "Warcraft III.exe"), 0755u);
  EXPECT_EQ(Mode(dst / "Maps"), 0750u);
  ASSERT_TRUE(fs::is_symlink(dst / "link.w3x"));
  EXPECT_EQ(fs::read_symlink(dst / "link.w3x"), "Maps/Download/map.w3x");
}

TEST(CopyTree, StopsAtTheFirstErrorAndKeepsThePartialCopy) {
  TempDir t;
  fs::path src = t.path / "src";
  fs::create_directories(src);
  std::ofstream(src / "a.txt") << "a";
  ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0644), 0);  // neither file, folder nor link
  fs::path dst = t.path / "dst";
  auto copied = CopyTree(src.string(), dst.string());
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().message.find("pipe"), std::string::npos);
  // Entries come in no fixed order, so a.txt may or may not have been copied before the pipe
  // stopped the work. Only the folder is certain.
  EXPECT_TRUE(fs::exists(dst));

  EXPECT_FALSE(CopyTree((t.path / "missing").string(), (t.path / "x").string()));
  EXPECT_FALSE(CopyTree((src / "a.txt").string(), (t.path / "y").string()));
}

TEST(StartDetached, RunsTheProgramAndLeavesNoZombie) {
  TempDir t;
  fs::path marker = t.path / "pid";
  ASSERT_TRUE(StartDetached("/bin/sh", {"-c", "echo $$ > '" + marker.string() + "'"}));
  std::string pid;
  ASSERT_TRUE(testkit::Eventually([&] {
    // The shell creates the file before echo fills it, so an empty file means waiting on.
    std::ifstream in(marker);
    return std::getline(in, pid) && !pid.empty();
  }));
  // A zombie keeps its /proc entry until it is reaped.
  EXPECT_TRUE(testkit::Eventually([&] { return !fs::exists("/proc/" + pid); }));
  EXPECT_FALSE(StartDetached((t.path / "no-such-program").string(), {}));
}

// A program lying in the current folder (a shared one: /tmp, another user's) is never what an
// empty, `.` or relative PATH entry finds; an absolute entry does find it, and a folder of the
// name does not count.
TEST(FindOnPath, OnlyAbsoluteEntriesCount) {
  TempDir t;
  fs::create_directories(t.path / "bin" / "folder-not-program");
  for (const auto& place : {t.path / "quorvane-probe", t.path / "bin" / "quorvane-probe"}) {
    std::ofstream(place) << "#!/bin/sh\n";
    fs::permissions(place, fs::perms::owner_all);
  }
  const char* saved = std::getenv("PATH");
  // Copied, because setenv may invalidate the pointer getenv gave.
  std::string old = saved ? saved : "";
  auto cwd = fs::current_path();
  fs::current_path(t.path);
  // From this folder the empty and `.` entries would lead to one probe and `bin` to the other, so
  // honouring any of them would show up as a result.
  for (const char* path : {":/usr/bin", ".:/usr/bin", "/usr/bin:", "bin:/usr/bin"}) {
    setenv("PATH", path, 1);
    EXPECT_EQ(FindOnPath("quorvane-probe"), "") << path;
  }
  setenv("PATH", ("/usr/bin:" + (t.path / "bin").string()).c_str(), 1);
  EXPECT_EQ(FindOnPath("quorvane-probe"), (t.path / "bin" / "quorvane-probe").string());
  EXPECT_EQ(FindOnPath("folder-not-program"), "");
  fs::current_path(cwd);
  setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace quorvane
