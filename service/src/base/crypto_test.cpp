/*
 * Checks digests against published values, and random text by its length and alphabet, since its
 * content can't be foreseen.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvel {
namespace {

TEST(CryptoTest, Sha256MatchesKnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CryptoTest, TheCodeChallengeIsTheBase64UrlSha256OfTheVerifier) {
  // The worked example of the PKCE standard (RFC 7636, appendix B).
  EXPECT_EQ(sha256_base64url("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Empty input still has a 32-byte digest, so its text is as long as any other.
  EXPECT_EQ(sha256_base64url("").size(), 43u);
}

TEST(CryptoTest, TokensAreBase64UrlOfTheirBytesAndDiffer) {
  std::string token = random_token(32);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(
      token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // 16 bytes are five groups of 3 and one byte over: 20 + 2 characters.
  EXPECT_EQ(random_token(16).size(), 22u);
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(random_token());
  EXPECT_EQ(seen.size(), 100u);
}

TEST(CryptoTest, IdsCarryTheirPrefix) {
  std::string id = new_id("t");
  EXPECT_EQ(id.rfind("t_", 0), 0u);
  // The prefix, the underscore and 8 random bytes as hex: 1 + 1 + 16.
  EXPECT_EQ(id.size(), 18u);
  EXPECT_NE(new_id("t"), new_id("t"));
}

}  // namespace
}  // namespace tarvel
