// Notifications over a private session bus that the test starts, with a fake notification
// service on it.
#include <gtest/gtest.h>

#include <atomic>

#include "desktop/notifier.h"
#include "testkit/fake_notifications.h"
#include "testkit/waits.h"

namespace quorvane {
namespace {

// A notice reaches the service with the words as given (markup escaped where it reads markup)
// and a click action; the player's click runs its action, once; the same signal from another
// program on the bus runs nothing.
TEST(DesktopNotifier, ShowsANoticeAndOnlyTheServicesClickCounts) {
  testkit::FakeNotificationService service;
  if (!service.Failure().empty()) GTEST_SKIP() << service.Failure();
  auto notifier = DesktopNotifier(service.Address());
  ASSERT_TRUE(notifier);
  std::atomic<int> first{0}, second{0};
  notifier->Notify({"Island Defense is hosted", "Island Defense <#7>, 3/10 \u2014 Public"},
                   [&] { ++first; });
  notifier->Notify({"DotA is hosted", "DotA #2, 1/10 \u2014 Public"}, [&] { ++second; });
  ASSERT_TRUE(service.WaitForNotices(2));
  auto shown = service.Notices();
  EXPECT_EQ(shown[0].app, "Quorvane");
  EXPECT_EQ(shown[0].summary, "Island Defense is hosted");
  EXPECT_EQ(shown[0].body, "Island Defense &lt;#7&gt;, 3/10 \u2014 Public");
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Show the game"}));
  service.ClickAsStranger(shown[0].id);
  service.Click(shown[1].id);
  ASSERT_TRUE(testkit::Eventually([&] { return second == 1; }));
  EXPECT_EQ(first, 0);  // the stranger's signal came first, and was not taken
  service.Click(shown[0].id);
  ASSERT_TRUE(testkit::Eventually([&] { return first == 1; }));
}

// Without a bus, or with a bus where no notification service answers, there is no notifier.
TEST(DesktopNotifier, NoneWithoutANotificationService) {
  EXPECT_FALSE(DesktopNotifier("unix:path=/nonexistent/bus"));
  testkit::FakeNotificationService bare(true, false);
  if (!bare.Failure().empty()) GTEST_SKIP() << bare.Failure();
  EXPECT_FALSE(DesktopNotifier(bare.Address()));
}

}  // namespace
}  // namespace quorvane
