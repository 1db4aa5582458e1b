/*
 * Checks form encoding and decoding against literal texts, a round trip of raw bytes included, and
 * then the hex helpers of base/hex.h.
 */
#include "net/form.h"

#include <gtest/gtest.h>

#include "base/hex.h"

namespace quorvane {
namespace {

TEST(Form, EncodesKeysInAscendingOrder) {
  // 'Z' (0x5A) sorts before 'g' (0x67), so the upper-case key comes first.
  Form form{{"username", "a b&c=d"}, {"gamename", "Dota ÿ"}, {"port", "6112"}, {"Z", ""}};
  EXPECT_EQ(EncodeForm(form), "Z=&gamename=Dota+%C3%BF&port=6112&username=a+b%26c%3Dd");
}

TEST(Form, DecodesFirstValueAndSkipsMalformedPairs) {
  Form form = DecodeForm("a=1&a=2&b=x+y%21&bad=%zz&c&&d=%4");
  EXPECT_EQ(form["a"], "1");
  EXPECT_EQ(form["b"], "x y!");
  // count, unlike operator[], does not insert the key it looks for.
  EXPECT_EQ(form.count("bad"), 0u);
  EXPECT_EQ(form["c"], "");
  EXPECT_EQ(form.count("d"), 0u);
  EXPECT_EQ(DecodeForm(EncodeForm({{"k", std::string("\0\xff", 2)}}))["k"],
            std::string("\0\xff", 2));
}

TEST(Hex, LenientDecodingAndLowerCaseEncoding) {
  using B = std::vector<std::uint8_t>;
  EXPECT_EQ(DecodeHexLenient("AB01cd"), (B{0xAB, 0x01, 0xCD}));
  EXPECT_EQ(DecodeHexLenient("ab0"), (B{0xAB}));
  // The pair "0g" ends decoding, so the valid "12" after it is dropped.
  EXPECT_EQ(DecodeHexLenient("ab0g12"), (B{0xAB}));
  EXPECT_EQ(DecodeHexLenient("zz"), B{});
  EXPECT_EQ(EncodeHexLower(B{0x01, 0xAB, 0xFF}), "01abff");
}

}  // namespace
}  // namespace quorvane
