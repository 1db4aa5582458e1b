// The page server's screen of a request's head, case by case, without a socket.
#include "page/request_screen.h"

#include <gtest/gtest.h>

namespace quorvane::page {
namespace {

// Runs a table of request heads through ScreenRequest and compares each verdict, and whether the
// key callback was asked, with what the row expects. Get builds a head that passes the name checks
// and With alters a copy, so a row shows only what sets it apart. The row that lacks both key and
// POST pins the order of those two checks: it must yield kNoKey.
constexpr int kPort = 4321;

struct Case {
  const char* what;
  RequestHead head;
  std::optional<bool> routeActs;  // none: a page file
  // What the key callback answers if asked; it has no effect in rows where an earlier check
  // decides.
  bool keyed;
  Verdict verdict;
  bool keyAsked;
};

// The port is spelled out here and must match kPort, or OurNames turns these heads away before the
// check a row is about.
RequestHead Get(std::string_view path) {
  return RequestHead{.method = "GET", .path = path, .host = "127.0.0.1:4321"};
}
// Takes the head by value, so each row changes its own copy; its string views point at literals
// and outlive the call.
RequestHead With(RequestHead head, auto change) {
  change(head);
  return head;
}

TEST(RequestScreen, EachRequestHeadGetsItsVerdict) {
  const Case cases[] = {
      {"the page's file", Get("/index.js"), std::nullopt, false, Verdict::kServe, false},
      {"localhost is ours too", With(Get("/"), [](auto& h) { h.host = "localhost:4321"; }),
       std::nullopt, false, Verdict::kServe, false},
      {"another port", With(Get("/"), [](auto& h) { h.host = "127.0.0.1:4322"; }), std::nullopt,
       false, Verdict::kForeignName, false},
      {"a rebound name", With(Get("/state"), [](auto& h) { h.host = "evil.example:4321"; }), false,
       true, Verdict::kForeignName, false},
      {"no Host", With(Get("/"), [](auto& h) { h.host = ""; }), std::nullopt, false,
       Verdict::kForeignName, false},
      {"another origin", With(Get("/state"), [](auto& h) { h.origin = "http://evil.example"; }),
       false, true, Verdict::kForeignName, false},
      {"our origin", With(Get("/state"), [](auto& h) { h.origin = "http://localhost:4321"; }),
       false, true, Verdict::kServe, true},
      {"another site's fetch", With(Get("/state"), [](auto& h) { h.site = "cross-site"; }), false,
       true, Verdict::kOtherSite, false},
      {"a sibling site's fetch", With(Get("/state"), [](auto& h) { h.site = "same-site"; }), false,
       true, Verdict::kOtherSite, false},
      {"the page's own fetch", With(Get("/state"), [](auto& h) { h.site = "same-origin"; }), false,
       true, Verdict::kServe, true},
      {"the user typed it", With(Get("/"), [](auto& h) { h.site = "none"; }), std::nullopt, false,
       Verdict::kServe, false},
      {"a link opens the page",
       With(Get("/"),
            [](auto& h) {
              h.site = "cross-site";
              h.fetchMode = "navigate";
              // With GET, "/" and navigate, this completes the one combination that
              // FromAnotherSite lets through from a cross-site request.
              h.fetchDest = "document";
            }),
       std::nullopt, false, Verdict::kServe, false},
      {"the page in another site's frame",
       With(Get("/"),
            [](auto& h) {
              h.site = "cross-site";
              h.fetchMode = "navigate";
              // Only the destination differs from the row above, and that alone turns kServe into
              // kOtherSite.
              h.fetchDest = "iframe";
            }),
       std::nullopt, false, Verdict::kOtherSite, false},
      {"a link to the API",
       With(Get("/state"),
            [](auto& h) {
              h.site = "cross-site";
              h.fetchMode = "navigate";
              // A top-level navigation again, but the path is not "/", so even a valid key is
              // never looked at.
              h.fetchDest = "document";
            }),
       false, true, Verdict::kOtherSite, false},
      {"a chunked body",
       With(Get("/login"),
            [](auto& h) {
              h.method = "POST";
              // Refused ahead of the key check, so keyAsked is false although the key would pass.
              h.chunked = true;
            }),
       true, true, Verdict::kChunked, false},
      {"the API without the key", Get("/state"), false, false, Verdict::kNoKey, true},
      {"an acting route by GET, keyed", Get("/login"), true, true, Verdict::kPostOnly, true},
      {"an acting route by GET, no key", Get("/login"), true, false, Verdict::kNoKey, true},
      {"an acting route by POST", With(Get("/login"), [](auto& h) { h.method = "POST"; }), true,
       true, Verdict::kServe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    auto verdict = ScreenRequest(c.head, kPort, c.routeActs, [&] {
      // Counts calls instead of setting a flag, so asking twice fails the test too.
      ++asked;
      return c.keyed;
    });
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(asked, c.keyAsked ? 1 : 0);  // a proof is taken once, and only when it decides
  }
}

}  // namespace
}  // namespace quorvane::page
