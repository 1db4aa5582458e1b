#include "crypto/key_proof.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr std::string_view kChallenge = "0123456789abcdef0123456789abcdef";

// The digests are openssl dgst -sha256 -hmac's for the same key and text.
TEST(KeyProof, IsTheHmacOfPurposeAndChallenge) {
  EXPECT_EQ(KeyProof("k3y", "page", kChallenge),
            "5e173070383005287cc90a33ce51d647ccade9a27694e53d4d68a911a0d32464");
  // A key longer than the hash's block is hashed first.
  EXPECT_EQ(KeyProof(std::string(100, 'a'), "quit", kChallenge),
            "d8d0e285073cb709b9b9256e596ae9973adc53829861e3675fb8c6bac2a46308");
  EXPECT_NE(KeyProof("k3y", "quit", kChallenge), KeyProof("k3y", "page", kChallenge));
  EXPECT_NE(KeyProof("k3z", "page", kChallenge), KeyProof("k3y", "page", kChallenge));
}

TEST(KeyProof, ChallengesAreLongLowerCaseHex) {
  EXPECT_TRUE(IsChallenge(kChallenge));
  EXPECT_TRUE(IsChallenge(std::string(128, 'f')));
  for (std::string_view bad : {"", "0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF",
                               "0123456789abcdef0123456789abcdeg"}) {
    EXPECT_FALSE(IsChallenge(bad)) << bad;
  }
  EXPECT_FALSE(IsChallenge(std::string(129, 'f')));
}

}  // namespace
}  // namespace quorvane
