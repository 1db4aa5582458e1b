#include "service/reply_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::service {
namespace {

TEST(ReplyLimits, NestingIsCheckedBeforeAnythingIsBuilt) {
  struct Case {
    std::string text;
    bool within;
  };
  const std::string deep = std::string(33, '[') + std::string(33, ']');
  std::vector<Case> cases = {
      {"[]", true},
      {std::string(32, '[') + std::string(32, ']'), true},
      {deep, false},
      {std::string(16 << 20, '['), false},  // a hostile list: refused at the 33rd bracket
      {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", true},    // brackets inside a string
      {R"(["\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", true},  // after an escaped quote
      {"]]]]" + deep, false},                                     // closers first do not help
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NestingWithin(c.text), c.within) << c.text.substr(0, 60);
    EXPECT_EQ(ParseBoundedJson(c.text).value.is_discarded(), !c.within || c.text[0] == ']')
        << c.text.substr(0, 60);
  }
}

TEST(ReplyLimits, ElementsPastTheLimitAreDroppedAsTheyAreRead) {
  std::string list = "[";
  for (int i = 0; i < 5000; ++i) list += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
  list += "]";
  auto parsed = ParseBoundedJson(list, 1000);
  ASSERT_TRUE(parsed.value.is_array());
  EXPECT_EQ(parsed.value.size(), 1000u);
  EXPECT_EQ(parsed.dropped, 4000u);
  EXPECT_EQ(parsed.value.back()["id"], 999);
  // Scalars and nested arrays count as one element each; objects at the top are not lists.
  EXPECT_EQ(ParseBoundedJson(R"(["a",[1,2,3],null,"d"])", 2).value.dump(), R"(["a",[1,2,3]])");
  EXPECT_EQ(ParseBoundedJson(R"({"a":1,"b":2,"c":3})", 1).value.size(), 3u);
  EXPECT_TRUE(ParseBoundedJson("null").value.is_null());
  EXPECT_TRUE(ParseBoundedJson("[1,").value.is_discarded());
}

}  // namespace
}  // namespace quorvane::service
