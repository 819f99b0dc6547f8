/*
 * Checks how a packaged file gets its content type, in two table-driven suites. The first passes a
 * path together with leading bytes, to pin down when the bytes decide and when the path does. The
 * second gives only a path and covers the suffix table with its edge cases. A new type needs a row
 * here for each way it can be recognised.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets.h"

namespace assets {
namespace {

using namespace std::string_literals;

// The s suffix keeps the zero bytes inside these samples; without it each string would stop at its
// first zero.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string kTrueType = "\0\1\0\0\0\x10\0\x80"s;
const std::string kOpenType = "OTTO\0\x0a\0\x80"s;
// The first four bytes are the icon signature; the rest only makes the sample longer than what is
// compared.
const std::string kIcon = "\0\0\1\0\1\0\x10\x10"s;

struct TypeCase {
  std::string path;
  std::string bytes;
  std::string type;
};

class ContentTypeTest : public testing::TestWithParam<TypeCase> {};

// One body serves all rows, so a failure names the row by its index in the list below.
TEST_P(ContentTypeTest, SniffsThenGoesBySuffix) {
  EXPECT_EQ(content_type(GetParam().path, GetParam().bytes), GetParam().type);
}

// Some rows guard a single rule. "RIFX" with "WEBP" at offset 8 must fail the container check and
// then fall to "text/html", since "webp" is no known suffix. The empty script shows that zero
// bytes match no signature and leave the choice to the path. The "%2D" row shows that an escaped
// path still ends in ".svg".
INSTANTIATE_TEST_SUITE_P(
    Files, ContentTypeTest,
    testing::Values(
        // Signatures win over the suffix...
        TypeCase{"/fonts/bricolage.ttf", kTrueType, "application/font-sfnt"},
        TypeCase{"/fonts/atkinson-next.ttf", kTrueType, "application/font-sfnt"},
        TypeCase{"/fonts/display.otf", kOpenType, "application/font-sfnt"},
        TypeCase{"/fonts/x.woff", "wOFF\0\1\0\0"s, "font/woff"},
        TypeCase{"/fonts/x.woff2", "wOF2\0\1\0\0"s, "font/woff2"},
        TypeCase{"/img/icon-192.png", kPng, "image/png"},
        TypeCase{"/img/icon.txt", kPng, "image/png"},
        TypeCase{"/img/favicon.ico", kIcon, "image/vnd.microsoft.icon"},
        TypeCase{"/img/a.gif", "GIF89a\1\0", "image/gif"},
        TypeCase{"/img/a.jpg", "\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
        TypeCase{"/img/a.webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        TypeCase{"/doc/a", "%PDF-1.7\n", "application/pdf"},
        // ...except on an SVG path, which is never sniffed.
        TypeCase{"/img/mark.svg", kPng, "image/svg+xml"},
        TypeCase{"/img/budget%2Dicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                 "image/svg+xml"},
        // Without a signature the suffix decides, "text/html" when unknown.
        TypeCase{"/manifest.webmanifest", "{\"name\":\"Tarvel Budget\"}", "text/html"},
        TypeCase{"/index.html", "<!doctype html>", "text/html"},
        TypeCase{"/settings", "<!doctype html>", "text/html"},
        TypeCase{"/transactions/", "<!doctype html>", "text/html"},
        TypeCase{"/a.webp", "RIFX\x24\0\0\0WEBP"s, "text/html"},
        TypeCase{"/assets/index-D-E6FK9G.js", "import x from './x.js';", "text/javascript"},
        TypeCase{"/fonts/OFL-Bricolage.txt", "Copyright", "text/plain"},
        TypeCase{"/cookie-notice/cookie-notice.js", "", "text/javascript"}));

struct SuffixCase {
  std::string path;
  std::string type;
};

class SuffixTest : public testing::TestWithParam<SuffixCase> {};

// Calls the suffix step directly, so no signature can hide a wrong table entry.
TEST_P(SuffixTest, MapsTheTextAfterTheLastDot) {
  EXPECT_EQ(content_type_for_suffix(GetParam().path), GetParam().type);
}

// The last rows are the edges: "/a.CSS" fails on case, and "/a.png" and "/a.ttf" are unknown here
// because only their bytes identify them. "/a." leaves an empty suffix, which equals no entry.
INSTANTIATE_TEST_SUITE_P(
    Suffixes, SuffixTest,
    testing::Values(SuffixCase{"/a.bin", "application/octet-stream"},
                    SuffixCase{"/a.css", "text/css"}, SuffixCase{"/a.less", "text/css"},
                    SuffixCase{"/a.sass", "text/css"}, SuffixCase{"/a.styl", "text/css"},
                    SuffixCase{"/a.csv", "text/csv"}, SuffixCase{"/a.html", "text/html"},
                    SuffixCase{"/a.ico", "image/vnd.microsoft.icon"},
                    SuffixCase{"/a.js", "text/javascript"}, SuffixCase{"/a.mjs", "text/javascript"},
                    SuffixCase{"/a.json", "application/json"},
                    SuffixCase{"/a.jsonld", "application/ld+json"},
                    SuffixCase{"/a.mp4", "video/mp4"}, SuffixCase{"/a.rtf", "application/rtf"},
                    SuffixCase{"/a.svg", "image/svg+xml"}, SuffixCase{"/a.txt", "text/plain"},
                    SuffixCase{"/a.tar.css", "text/css"}, SuffixCase{"/a.CSS", "text/html"},
                    SuffixCase{"/a.png", "text/html"}, SuffixCase{"/a.ttf", "text/html"},
                    SuffixCase{"/v1.js/page", "text/html"}, SuffixCase{"/js", "text/html"},
                    SuffixCase{"/a.", "text/html"}, SuffixCase{"", "text/html"}));

}  // namespace
}  // namespace assets
