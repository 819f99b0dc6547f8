/*
 * Runs serve() and decompress() on small tables built in memory, so no client build is needed. The
 * tests of good answers share served_files(), which holds a page, a nested page and files of other
 * types; they check status, type, body and whether the policy header is present. The failure tests
 * build their entries by hand from FixtureTable::compress(), because they need a stream or a size
 * that doesn't fit.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "fixture_table.h"

namespace assets {
namespace {

using namespace std::string_literals;

const std::string kPage = "<!doctype html><title>Tarvel Budget</title>";
// The s suffix keeps the NUL bytes; as a plain literal the string would end before its first byte.
const std::string kFont = "\0\1\0\0\0\x10\0\x80 glyphs"s;

const FixtureTable& served_files() {
  static const FixtureTable table(
      {
          {"/index.html", kPage},
          {"/fonts/bricolage.ttf", kFont},
          {"/img/mark.svg", "<svg/>"},
          {"/help/index.html", "<p>help</p>"},
          {"/manifest.webmanifest", "{}"},
      },
      {"'sha256-AAA='"});
  return table;
}

// An absent header gives "", which the callers can tell apart from a policy because
// policy_header() is never empty.
std::string policy_of(const Answer& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Security-Policy") return value;
  }
  return "";
}

TEST(ServeTest, PageAndRoutesGetThePageWithThePolicy) {
  const std::vector<std::string_view> hashes{"'sha256-AAA='"};
  for (std::string_view path : {"/", "/index.html", "/settings", "/transactions/", "/?a#b"}) {
    SCOPED_TRACE(path);
    const Answer answer = serve(served_files().table(), path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "text/html");
    EXPECT_EQ(answer.body, kPage);
    ASSERT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(policy_of(answer), policy_header(hashes));
  }
}

TEST(ServeTest, OtherFilesGoOutWithoutAPolicy) {
  const Answer font = serve(served_files().table(), "/fonts/bricolage.ttf");
  EXPECT_EQ(font.status, 200);
  EXPECT_EQ(font.content_type, "application/font-sfnt");
  EXPECT_EQ(font.body, kFont);
  EXPECT_TRUE(font.headers.empty());

  const Answer manifest = serve(served_files().table(), "/manifest.webmanifest");
  EXPECT_EQ(manifest.content_type, "text/html");
  EXPECT_EQ(manifest.body, "{}");
  EXPECT_TRUE(manifest.headers.empty());
}

TEST(ServeTest, TypeFollowsTheRequestPathAndThePolicyTheKey) {
  // "/help" is answered from "/help/index.html": typed by its own path, with the page's policy.
  const Answer help = serve(served_files().table(), "/help");
  EXPECT_EQ(help.body, "<p>help</p>");
  EXPECT_EQ(help.content_type, "text/html");
  EXPECT_FALSE(policy_of(help).empty());
  EXPECT_EQ(serve(served_files().table(), "/img/mark.svg?v=1").content_type, "image/svg+xml");
}

TEST(ServeTest, DamagedTableIsAServerError) {
  const std::string compressed = FixtureTable::compress(kPage);
  // Five bytes of the stream with the full size still claimed. The view points into compressed,
  // which has to outlive the table.
  const PackedFile damaged{"/index.html", std::string_view(compressed).substr(0, 5), kPage.size()};
  const Table table{std::span(&damaged, 1), {}};
  EXPECT_EQ(serve(table, "/").status, 500);
  // An empty table has no page to fall back on, so even "/" fails.
  EXPECT_EQ(serve(Table{}, "/").status, 500);
}

TEST(DecompressTest, RejectsASizeThatDoesNotMatch) {
  const std::string compressed = FixtureTable::compress(kPage);
  EXPECT_EQ(decompress({"/index.html", compressed, kPage.size()}), kPage);
  // One byte off either way is refused, so the declared size must be exact, not just an upper
  // bound.
  EXPECT_EQ(decompress({"/index.html", compressed, kPage.size() + 1}), std::nullopt);
  EXPECT_EQ(decompress({"/index.html", compressed, kPage.size() - 1}), std::nullopt);
}

}  // namespace
}  // namespace assets
