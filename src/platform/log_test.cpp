#include "platform/log.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Names from the LAN, joins and feeds are logged: they must not forge lines or drive the
// terminal.
TEST(Log, ControlBytesAreEscaped) {
  struct Case {
    std::string text, logged;
  };
  for (const Case& c : {
           Case{"plain name", "plain name"},
           Case{"two\nlines", "two\\nlines"},
           Case{"cr\rtab\t", "cr\\rtab\\t"},
           Case{"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
           Case{std::string("nul\0x", 5), "nul\\x00x"},
           Case{"del\x7f", "del\\x7f"},
           Case{"Ünïcode stays", "Ünïcode stays"},
       }) {
    LogCapture log;
    Log("[conn] user {}", c.text);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "[conn] user " + c.logged);
  }
}

}  // namespace
}  // namespace quorvane
