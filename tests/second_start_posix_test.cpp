// A second start opens the running client's page in the browser without the page's key ever
// sitting in a process's arguments or environment, where every local user could read it: the
// browser gets a forwarding page that only the user can read. The browser here is a stand-in
// xdg-open that keeps running until the test has looked at every process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "crypto/random.h"
#include "testkit/child_process.h"
#include "testkit/environment.h"
#include "testkit/scratch_folder.h"
#include "testkit/waits.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The processes whose arguments or environment hold `secret`.
std::vector<std::string> ProcessesHolding(const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* part : {"cmdline", "environ"}) {
      if (ReadWhole(entry.path() / part).find(secret) != std::string::npos) {
        found.push_back(pid + " " + part + ": " + ReadWhole(entry.path() / "cmdline"));
      }
    }
  }
  return found;
}

TEST(SecondStart, TheBrowserIsOpenedOnAPrivatePageNeverOnTheKey) {
  testkit::ScratchFolder rootFolder("second");
  const std::filesystem::path& root = rootFolder.Path();
  fs::create_directories(root / "bin");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  fs::path opened = root / "opened";
  {
    std::ofstream script(root / "bin/xdg-open");
    script << "#!/bin/sh\n"
           << "exec >/dev/null 2>&1\n"
           << "cp \"$1\" '" << (root / "page.html").string() << "'\n"
           << "printf '%s' \"$*\" > '" << (root / "args.tmp").string() << "'\n"
           << "mv '" << (root / "args.tmp").string() << "' '" << opened.string() << "'\n"
           << "i=0; while [ ! -e '" << (root / "done").string()
           << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n";
  }
  fs::permissions(root / "bin/xdg-open", fs::perms::owner_all);
  const std::vector<std::string> env{"XDG_CONFIG_HOME=" + (root / "config").string(),
                                     "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                     "PATH=" + (root / "bin").string() + ":/usr/bin:/bin",
                                     "QUORVANE_WEB_URL=http://127.0.0.1:1",
                                     "QUORVANE_ACCOUNT_URL=http://127.0.0.1:1",
                                     "DISPLAY="};
  testkit::ChildProcess first({QUORVANE_BINARY, "--headless"}, env);
  auto launch = first.WaitForOutput(std::regex(R"(Open (http://\S+/#key=\w+) in your browser)"));
  ASSERT_TRUE(launch) << first.Output();
  std::string key = launch->substr(launch->find("key=") + 4);

  // Without a display no browser can open: the second start says where the page is instead.
  testkit::ChildProcess blind({QUORVANE_BINARY}, env);
  EXPECT_EQ(blind.Wait(), 0);
  EXPECT_NE(
      blind.Output().find("Quorvane is already running: open " + *launch + " in your browser"),
      std::string::npos)
      << blind.Output();
  EXPECT_FALSE(fs::exists(opened));

  auto withDisplay = env;
  withDisplay.back() = "DISPLAY=:99";  // the stand-in browser needs none
  testkit::ChildProcess second({QUORVANE_BINARY}, withDisplay);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_NE(second.Output().find("its page was opened in your browser"), std::string::npos)
      << second.Output();
  ASSERT_TRUE(testkit::Eventually([&] { return fs::exists(opened); }, std::chrono::seconds(10)));
  // The stand-in browser is running now, with what it was handed.
  EXPECT_EQ(ProcessesHolding(key), std::vector<std::string>{});
  std::string page = ReadWhole(opened);
  EXPECT_EQ(page, (root / "run/quorvane/open-quorvane.html").string());
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadWhole(root / "page.html").find("url=" + *launch + "\""), std::string::npos);

  // No runtime folder, and the temporary folder's quorvane-UID planted by another user (a link
  // to a folder, or a folder of theirs): the page is opened from a fresh private folder.
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "elsewhere");
  const fs::path planted = root / "tmp" / ("quorvane-" + std::to_string(getuid()));
  for (bool link : {true, false}) {
    fs::remove_all(planted);
    if (link) {
      fs::create_directory_symlink(root / "elsewhere", planted);
    } else {
      fs::create_directories(planted);
      if (!testkit::GiveToAnotherUser(planted.string())) continue;  // needs root
    }
    fs::remove(opened);
    auto noRuntime = withDisplay;
    noRuntime[1] = "XDG_RUNTIME_DIR=";
    noRuntime.push_back("TMPDIR=" + (root / "tmp").string());
    testkit::ChildProcess beside({QUORVANE_BINARY}, noRuntime);
    EXPECT_EQ(beside.Wait(), 0);
    EXPECT_NE(beside.Output().find("its page was opened in your browser"), std::string::npos)
        << beside.Output();
    ASSERT_TRUE(testkit::Eventually([&] { return fs::exists(opened); }, std::chrono::seconds(10)));
    fs::path fresh = fs::path(ReadWhole(opened)).parent_path();
    EXPECT_EQ(fresh.parent_path(), root / "tmp") << fresh;
    EXPECT_NE(fresh, planted);
    ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  }

  std::ofstream(root / "done").put('\n');
  first.RequestStop();
  EXPECT_EQ(first.Wait(), 0);
}

}  // namespace
}  // namespace quorvane
