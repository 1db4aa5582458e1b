#include "desktop/stop_requests.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane {
namespace {

// A fatal error on some thread ends the program through the same wait as Ctrl-C or SIGTERM, so
// that main withdraws the games before it returns. Only the first reason counts.
TEST(StopRequests, TheProgramsOwnRequestReachesTheWait) {
  TakeStopRequests();
  std::thread failing([] {
    RequestStop("the local webserver stopped serving");
    RequestStop("a later one");
  });
  EXPECT_EQ(WaitForStopRequest(), "the local webserver stopped serving");
  failing.join();
}

}  // namespace
}  // namespace quorvane
