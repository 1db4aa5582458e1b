// The program without its window module (the Linux window is a module loaded at run time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "testkit/child_process.h"
#include "testkit/scratch_folder.h"

namespace quorvane {
namespace {

using Program = testkit::ChildProcess;

// A settings folder of the test's own: a client started by another test beside it holds the
// user's instance lock.
std::string OwnSettings(const testkit::ScratchFolder& folder) {
  return "XDG_CONFIG_HOME=" + folder.String();
}

// Without its window module the program still serves the page, with one line saying why.
TEST(Headless, AMissingWindowModuleFallsBackToServing) {
  testkit::ScratchFolder settings("module");
  Program program({QUORVANE_BINARY},
                  {"QUORVANE_WINDOW_MODULE=/nonexistent/libquorvane_window.so", "DISPLAY=:97",
                   "QUORVANE_WEB_URL=http://127.0.0.1:9", "QUORVANE_ACCOUNT_URL=http://127.0.0.1:9",
                   OwnSettings(settings)});
  ASSERT_TRUE(program.WaitForOutput(std::regex(R"(Open (http://\S+) in your browser)")))
      << program.Output();
  auto log = program.Output();
  EXPECT_NE(log.find("[ui] the window module could not be loaded: /nonexistent/"),
            std::string::npos);
  EXPECT_EQ(log.find("no display"), std::string::npos) << log;
  program.RequestStop();
  EXPECT_EQ(program.Wait(), 0);
}

// A module that another user could have planted or changed is not loaded: the program says why
// and serves without a window, as ssh treats keys that others can write.
TEST(Headless, AModuleOthersCanWriteIsNotLoaded) {
  namespace fs = std::filesystem;
  // Beside the program, in folders only root can write; /tmp itself is writable by everyone. The
  // path is made about three quarters of what the log shows of one value: the path and the
  // reason together are longer, and both must still show whole.
  fs::path base = fs::path(QUORVANE_BINARY).parent_path() / "planted-module-test-";
  size_t wanted = kMaxLoggedValueBytes * 3 / 4;
  size_t used = (base / "lib" / "libquorvane_window.so").string().size();
  base += std::string(used < wanted ? wanted - used : 1, 'x');
  fs::remove_all(base);
  struct Case {
    const char* name;
    fs::perms folder, module;
    const char* why;
    bool linked = false;  // the module named through a link in `folder`, itself kept elsewhere
  };
  const auto owner = fs::perms::owner_all;
  const auto shared = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
  for (const Case& c :
       {Case{"a folder others can write", shared, owner, "can be written by other users"},
        Case{"a module others can write", owner, shared, "can be written by other users"},
        Case{"a link in a folder others can write", shared, owner, "can be written by other users",
             true}}) {
    fs::path folder = base / "lib";
    fs::create_directories(folder);
    fs::create_directories(base / "kept");
    fs::path module = folder / "libquorvane_window.so";
    fs::path file = c.linked ? base / "kept" / "libquorvane_window.so" : module;
    std::ofstream(file) << "not a module";
    if (c.linked) fs::create_symlink(file, module);
    fs::permissions(folder, c.folder);
    fs::permissions(file, c.module);
    testkit::ScratchFolder settings("module");
    Program program({QUORVANE_BINARY},
                    {"QUORVANE_WINDOW_MODULE=" + module.string(), "DISPLAY=:97",
                     "QUORVANE_WEB_URL=http://127.0.0.1:9",
                     "QUORVANE_ACCOUNT_URL=http://127.0.0.1:9", OwnSettings(settings)});
    ASSERT_TRUE(program.WaitForOutput(std::regex(R"(Open (http://\S+) in your browser)")))
        << c.name << program.Output();
    auto log = program.Output();
    EXPECT_NE(log.find("[ui] the window module could not be loaded: " + module.string() +
                       ": not loaded, "),
              std::string::npos)
        << c.name << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << c.name << log;
    program.RequestStop();
    EXPECT_EQ(program.Wait(), 0) << c.name;
    fs::remove_all(base);
  }
}

}  // namespace
}  // namespace quorvane
