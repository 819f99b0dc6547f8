/*
 * Checks the way from a request path to a packaged file at three levels: the whole lookup against
 * a small compressed table, the name taken from a path, and the percent-decoding beneath it. The
 * lookup rows compare keys, not contents, so they show which candidate won. Expected non-ASCII
 * text is written as raw UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets.h"
#include "fixture_table.h"

namespace assets {
namespace {

// Built once on first use and shared by the lookup rows, which only read it. The two "/caf" keys
// differ only in their last character, é against U+FFFD, so a decoding mistake picks the wrong
// file.
const FixtureTable& fixture() {
  static const FixtureTable table({
      {"/about.html", "about"},
      {"/caf\xEF\xBF\xBD.txt", "replaced"},
      {"/caf\xC3\xA9.txt", "cafe"},
      {"/help/index.html", "help"},
      {"/img/budget-icon.svg", "<svg/>"},
      {"/img/mark.svg", "<svg/>"},
      {"/index.html", "<!doctype html>"},
      {"/manifest.webmanifest", "{}"},
  });
  return table;
}

struct LookupCase {
  std::string request_path;
  std::string key;
};

class LookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FindsTheFileForARequestPath) {
  const PackedFile* file = find_file(fixture().table(), GetParam().request_path);
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->key, GetParam().key);
}

// Rows expecting "/index.html" for other names show the fallback, including "/IMG/MARK.SVG", since
// keys are case-sensitive. In "/caf%E9.txt" the lone byte E9 is not valid UTF-8, becomes U+FFFD
// and so finds the other "/caf" key.
INSTANTIATE_TEST_SUITE_P(
    Paths, LookupTest,
    testing::Values(
        LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
        LookupCase{"/index.html", "/index.html"}, LookupCase{"/settings", "/index.html"},
        LookupCase{"/transactions/", "/index.html"},
        LookupCase{"/img/budget%2Dicon.svg", "/img/budget-icon.svg"},
        LookupCase{"/img/budget%2dicon.svg", "/img/budget-icon.svg"},
        LookupCase{"/img/mark.svg?v=2", "/img/mark.svg"},
        LookupCase{"/img/mark.svg#top", "/img/mark.svg"},
        LookupCase{"/img/mark.svg?next=/x#y", "/img/mark.svg"},
        LookupCase{"/?page=1", "/index.html"}, LookupCase{"/img/unknown.png", "/index.html"},
        LookupCase{"/IMG/MARK.SVG", "/index.html"}, LookupCase{"/img/mark.svg/", "/img/mark.svg"},
        LookupCase{"/about", "/about.html"}, LookupCase{"/help", "/help/index.html"},
        LookupCase{"/help/", "/help/index.html"},
        LookupCase{"/manifest.webmanifest", "/manifest.webmanifest"},
        LookupCase{"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
        LookupCase{"/caf%E9.txt", "/caf\xEF\xBF\xBD.txt"}));

// Even the last candidate is missing here, the one case in which the lookup gives null.
TEST(LookupTest, AnEmptyTableHasNoFile) {
  const FixtureTable empty({});
  EXPECT_EQ(find_file(empty.table(), "/"), nullptr);
}

// "/a//" loses only one slash and keeps "a/". In "/a#b?c" the cut falls at whichever mark comes
// first.
TEST(RequestedNameTest, StripsQueryFragmentOneSlashAndTheLeadingSlash) {
  EXPECT_EQ(requested_name("/"), "index.html");
  EXPECT_EQ(requested_name("/?a=1#b"), "index.html");
  EXPECT_EQ(requested_name("/transactions/"), "transactions");
  EXPECT_EQ(requested_name("/a//"), "a/");
  EXPECT_EQ(requested_name("/a#b?c"), "a");
  EXPECT_EQ(requested_name("/a%3Fb"), "a?b");
}

struct DecodeCase {
  std::string encoded;
  std::string decoded;
};

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesAsUtf8) {
  EXPECT_EQ(percent_decode(GetParam().encoded), GetParam().decoded);
}

// "%E2%82%AC" is three escapes for one character, which fails if each byte is checked alone. "%00"
// must give a string of one zero byte, not an empty one. In "%%41" the first sign has no two
// digits after it and stays, and scanning resumes at the second, giving "%A".
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentDecodeTest,
    testing::Values(DecodeCase{"", ""}, DecodeCase{"plain", "plain"},
                    DecodeCase{"a%2Db%2fc", "a-b/c"}, DecodeCase{"%C3%A9", "\xC3\xA9"},
                    DecodeCase{"\xC3\xA9", "\xC3\xA9"},
                    // Ill-formed UTF-8, decoded or raw, becomes U+FFFD.
                    DecodeCase{"%E9", "\xEF\xBF\xBD"}, DecodeCase{"x%FFy", "x\xEF\xBF\xBDy"},
                    DecodeCase{"%C3", "\xEF\xBF\xBD"}, DecodeCase{"\xE9", "\xEF\xBF\xBD"},
                    DecodeCase{"%E2%82%AC", "\xE2\x82\xAC"},
                    DecodeCase{"%00", std::string(1, '\0')},
                    // Escapes that are not two hex digits stay as they are.
                    DecodeCase{"%", "%"}, DecodeCase{"%2", "%2"}, DecodeCase{"%zz", "%zz"},
                    DecodeCase{"100%", "100%"}, DecodeCase{"%%41", "%A"}));

}  // namespace
}  // namespace assets
