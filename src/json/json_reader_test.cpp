#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace quorvane::json {
namespace {

bool Reads(std::string_view text, int maxDepth = 32) {
  // Both calls are needed: `Skip` alone would accept "[1] 2", and `Finished` alone would accept an
  // empty text.
  JsonReader r(text, maxDepth);
  return r.Skip() && r.Finished();
}

// Whether a text is JSON, as a full parser decides it: grammar, numbers, escapes, surrogates and
// UTF-8 at the edges of what is allowed.
TEST(JsonReader, AgreesWithAFullParserOnWhatIsJson) {
  const std::string_view texts[] = {
      "[]",
      "{}",
      " [ 1 , 2 ] ",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "[01]",
      "[-0]",
      "[-]",
      "[1.]",
      "[.5]",
      "[1e5]",
      "[1E+5]",
      "[1e]",
      "[-1.5e-3]",
      "[1e400]",
      "[1e-400]",
      "[123456789012345678901234567890]",
      "[true,false,null]",
      "[tru]",
      "[nul]",
      "\"a\\\"b\"",
      "\"\\u00e9\"",
      "\"\\uD83D\\uDE00\"",
      "\"\\uD83D\"",
      "\"\\uDE00\"",
      "\"\\uD83Dx\"",
      "\"\\u12G4\"",
      "\"\\x\"",
      "\"tab\tin\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xe0\x80\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf0\x9f\x98\x80\"",
      "\"\xc0\xaf\"",
      "\"\xff\"",
      "\"unterminated",
      "[1] 2",
      "",
      "  ",
      "\xEF\xBB\xBF[1]",
      "[[[[]]]]",
      "{\"a\":{\"b\":[{\"c\":\"d\"}]}}",
      "[1 2]",
      "\"\\/\\b\\f\\n\\r\\t\"",
  };
  for (std::string_view text : texts) {
    // The expected verdict comes from the other parser, so a new text can be added to the table
    // without stating whether it is valid.
    EXPECT_EQ(Reads(text), nlohmann::json::accept(text)) << text;
  }
}

TEST(JsonReader, NestingPastTheLimitIsRefused) {
  EXPECT_TRUE(Reads(std::string(32, '[') + std::string(32, ']')));
  EXPECT_FALSE(Reads(std::string(33, '[') + std::string(33, ']')));
  EXPECT_FALSE(Reads(std::string(100000, '[')));  // no recursion without end
  // With a limit of 2 the two arrays use it up, and the object inside them is refused although it
  // is empty.
  EXPECT_FALSE(Reads("[[{}]]", 2));
}

TEST(JsonReader, ReadsMembersTextsAndIntegers) {
  // In a raw literal the backslashes reach the reader as written, so it is the reader that decodes
  // the escapes, in the name as well as in the text.
  JsonReader r(
      R"({"n\u0061me":"caf\u00e9 \ud83d\ude00","big":-9223372036854775808,"over":9223372036854775808,
         "f":1.0,"skip":[1,{"x":null}],"last":"x"})");
  ASSERT_TRUE(r.BeginObject());
  std::string_view key;
  std::string text;
  std::int64_t number = 0;
  ASSERT_TRUE(r.NextMember(key));
  EXPECT_EQ(key, "name");  // a name with escapes, unescaped
  ASSERT_TRUE(r.String(text));
  EXPECT_EQ(text, "caf\xc3\xa9 \xf0\x9f\x98\x80");
  ASSERT_TRUE(r.NextMember(key));
  ASSERT_TRUE(r.Int64(number));
  EXPECT_EQ(number, std::numeric_limits<std::int64_t>::min());
  ASSERT_TRUE(r.NextMember(key));
  EXPECT_FALSE(r.Int64(number));  // one past the largest: a number, but no int64
  // This succeeds only because the failed read before it went past the whole number.
  ASSERT_TRUE(r.NextMember(key));
  EXPECT_FALSE(r.Int64(number));  // a fraction, however round
  EXPECT_FALSE(r.Failed());
  ASSERT_TRUE(r.NextMember(key));
  EXPECT_EQ(key, "skip");
  ASSERT_TRUE(r.Skip());
  ASSERT_TRUE(r.NextMember(key));
  EXPECT_EQ(key, "last");
  ASSERT_TRUE(r.String(text));
  // At the closing brace this is false without an error, which the check of `Finished` after it
  // confirms.
  EXPECT_FALSE(r.NextMember(key));
  EXPECT_TRUE(r.Finished());
}

}  // namespace
}  // namespace quorvane::json
