/*
 * Feeds the paths from EdgeCandidates into ChooseBrowser, with a set of strings standing in for
 * the file system, so the result does not depend on an Edge being installed.
 */
#include "desktop/browser_launch.h"

#include <gtest/gtest.h>

#include <set>

#include "files/files.h"

namespace quorvane {
namespace {

TEST(BrowserLaunch, EdgeInAppModeWhenInstalledElseTheDefaultBrowser) {
  const std::string url = "http://127.0.0.1:5000/#key=abc";
  auto candidates = EdgeCandidates("/x86", "", "/local");
  ASSERT_EQ(candidates.size(), 2u);  // the unknown folder is skipped
  EXPECT_EQ(candidates[0], JoinPath("/x86", "Microsoft/Edge/Application/msedge.exe"));

  struct Case {
    std::set<std::string> installed;
    std::string program;
  };
  // Only the second path, then both, then neither: a missing candidate is passed over, the earlier
  // of two wins, and none gives an empty program.
  for (const Case& c : {Case{{candidates[1]}, candidates[1]},
                        Case{{candidates[0], candidates[1]}, candidates[0]}, Case{{}, ""}}) {
    BrowserLaunch launch = ChooseBrowser(
        url, candidates, [&](const std::string& path) { return c.installed.count(path) != 0; });
    EXPECT_EQ(launch.program, c.program);
    std::vector<std::string> args{c.program.empty() ? url : "--app=" + url};
    EXPECT_EQ(launch.args, args);
  }
}

}  // namespace
}  // namespace quorvane
