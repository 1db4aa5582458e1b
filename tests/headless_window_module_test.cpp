// The program without its window module (the Linux window is a module loaded at run time).
#include <gtest/gtest.h>

#include "testkit/child_process.h"

namespace quorvane {
namespace {

using Program = testkit::ChildProcess;

// Without its window module the program still serves the page, with one line saying why.
TEST(Headless, AMissingWindowModuleFallsBackToServing) {
  Program program({QUORVANE_BINARY}, {"QUORVANE_WINDOW_MODULE=/nonexistent/libquorvane_window.so",
                                      "DISPLAY=:97", "QUORVANE_WEB_URL=http://127.0.0.1:9",
                                      "QUORVANE_ACCOUNT_URL=http://127.0.0.1:9"});
  ASSERT_TRUE(program.WaitForOutput(std::regex(R"(Open (http://\S+) in a browser)")))
      << program.Output();
  auto log = program.Output();
  EXPECT_NE(log.find("[ui] the window module could not be loaded: /nonexistent/"),
            std::string::npos);
  EXPECT_EQ(log.find("no display"), std::string::npos) << log;
  program.RequestStop();
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace quorvane
