#include "base/text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(LowerUnicode, Cases) {
  EXPECT_EQ(LowerUnicode("AbC"), "abc");
  EXPECT_EQ(LowerUnicode("ÄÖÜ"), "äöü");
  EXPECT_EQ(LowerUnicode("ΣΑΣ"), "σασ");
  EXPECT_EQ(LowerUnicode("\xff"), "\xef\xbf\xbd");  // invalid byte reads as U+FFFD
}

}  // namespace
}  // namespace quorvane
