#include "base/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/log_repeats.h"
#include "testkit/log_capture.h"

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
           Case{"back\\n2026/01/01 forged", "back\\\\n2026/01/01 forged"},
           Case{"c1 \xC2\x85 next line", "c1 \\u{0085} next line"},
           Case{"raw c1 \x85", "raw c1 \\x85"},
           Case{"overlong \xC1\xA1", "overlong \\xc1\\xa1"},
           Case{"rtl \xE2\x80\xAE"
                "evil",
                "rtl \\u{202e}evil"},
           Case{"isolate \xE2\x81\xA6x\xE2\x81\xA9", "isolate \\u{2066}x\\u{2069}"},
       }) {
    LogCapture log;
    Log("[conn] user {}", c.text);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "[conn] user " + c.logged);
  }
}

// 200,000 slot tables must not make 200,000 lines: a shape is written once a second at most,
// and the next line of it tells how many were left out.
TEST(Log, RepeatedLinesAreWrittenOnceASecondWithACount) {
  LogRepeats repeats;
  auto t0 = LogRepeats::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;
  EXPECT_EQ(repeats.Admit("found pid=3", t0), "found pid=3");
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(repeats.Admit("found pid=" + std::to_string(i), t0 + milliseconds(i % 999)),
              std::nullopt);
  }
  EXPECT_EQ(repeats.Admit("another line", t0 + milliseconds(5)), "another line");
  EXPECT_EQ(repeats.Admit("found pid=9", t0 + milliseconds(1000)),
            "found pid=9 (1000 more like this left out)");
  EXPECT_EQ(repeats.Admit("found pid=1", t0 + milliseconds(2500)), "found pid=1");
  // Distinct shapes by the thousand are forgotten, not kept for ever.
  for (int i = 0; i < 5000; ++i) {
    std::string distinct(static_cast<size_t>(i % 50) + 1, static_cast<char>('a' + i / 50 % 26));
    distinct += static_cast<char>('A' + i / 1300);
    (void)repeats.Admit(distinct, t0 + milliseconds(3000));
  }
  EXPECT_EQ(repeats.Admit("found pid=2", t0 + milliseconds(3000)), "found pid=2");
}

TEST(Log, TheLoggerLeavesOutRepeatsAndCutsLongValues) {
  LogCapture log;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) Log("[conn] slot table {} from the host", i);
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  auto written = log.WrittenLines();
  auto fromTheHost = std::count_if(written.begin(), written.end(), [](const std::string& l) {
    return l.find("from the host") != std::string::npos;
  });
  EXPECT_GE(fromTheHost, 1);
  EXPECT_LE(fromTheHost, 1 + seconds);
  EXPECT_EQ(log.Count("from the host"), 1000);  // what the program said, before the guard
  Log("[conn] user {} joined", std::string(65400, 'n'));
  ASSERT_TRUE(log.Contains("joined"));
  std::string line = log.Lines().back();
  EXPECT_LT(line.size(), kMaxLoggedValueBytes + 60);
  EXPECT_NE(line.find(std::string(kMaxLoggedValueBytes, 'n') + "…[65200 more bytes] joined"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvane
