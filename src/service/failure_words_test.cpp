#include "service/failure_words.h"

#include <gtest/gtest.h>

namespace quorvane::service {
namespace {

// What the page shows of a failed request: the player's words, never the request line, the
// service's address or the library's text.
TEST(FailureWords, SayWhatHappenedInAPlayersWords) {
  struct Case {
    Error error;
    std::string feed, player;
  };
  const std::string url = "POST http://127.0.0.1:34447/corv-login: ";
  const std::vector<Case> cases = {
      {{ErrorCode::kOther, url + "Couldn't connect to server"},
       "the server could not be reached",
       "the account service could not be reached \u2014 check your connection"},
      {{ErrorCode::kOther, "HTTP 503"},
       "the server answered 503",
       "the account service answered 503"},
      {{ErrorCode::kUnauthorized, "HTTP 401"},
       "the server answered 401",
       "the account service answered 401"},
      {{ErrorCode::kTimeout, url + "Timeout was reached"},
       "the server did not answer in time",
       "the account service did not answer in time"},
      {{ErrorCode::kOther, url + "Recv failure: Connection reset by peer"},
       "the connection broke off",
       "the connection broke off"},
      {{ErrorCode::kOther, url + "response body too large"},
       "its answer was too large",
       "its answer was too large"},
      // What the answer said, or that it could not be read: no failure of the request.
      {{ErrorCode::kOther, "invalid JSON in the answer"},
       "the server could not be reached",
       "invalid JSON in the answer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureWords(c.error), c.feed) << c.error.message;
    std::string words = FailureWordsForPlayer(c.error, "the account service");
    EXPECT_EQ(words, c.player) << c.error.message;
    EXPECT_EQ(words.find("http"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvane::service
