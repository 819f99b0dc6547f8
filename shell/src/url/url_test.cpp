/*
 * Tests the parser through its public interface: failure messages, getters, relative resolution,
 * ill-formed UTF-8 and concurrent use. Two tables drive the failure and getter tests, so a new
 * address usually needs just a new row. The remaining tests cover what a row cannot show, such as
 * a base staying unchanged across several parses.
 */
#include "url.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A null base means the input is parsed alone.
struct FailureCase {
  const char* input;
  const char* base;
  const char* message;
};

class FailureMessageTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureMessageTest, NamesWhatWasWrong) {
  const FailureCase& c = GetParam();
  std::optional<url::Url> base;
  // The base in a row must itself parse; a failed one leaves the optional empty, and the case
  // would silently run without a base.
  if (c.base != nullptr) base = url::parse(c.base).url;
  const url::ParseResult result = url::parse(c.input, base ? &*base : nullptr);
  // The streamed href is evaluated only when the expectation fails, which is when a URL is there
  // to read.
  EXPECT_FALSE(result) << result.url->href();
  EXPECT_EQ(result.failure, c.message);
}

// Several rows sit just past a limit: 65536 is one above the largest port, and 256 is one above
// the largest IPv4 part. "8x" fails as text, not by range, and so has its own message. The mailto
// base has an opaque path, which leaves "x" nothing to resolve against.
INSTANTIATE_TEST_SUITE_P(
    Messages, FailureMessageTest,
    testing::Values(FailureCase{"/authorize", nullptr, "relative URL without a base"},
                    FailureCase{"", nullptr, "relative URL without a base"},
                    FailureCase{"x", "mailto:a@b", "relative URL with an opaque base"},
                    FailureCase{"https://id.tarvel.example<script>/", nullptr,
                                "invalid domain character"},
                    FailureCase{"https://exa mple.com/", nullptr, "invalid domain character"},
                    FailureCase{"https://\xE2\x80\x8D.example/", nullptr, "invalid domain"},
                    FailureCase{"https://user@/", nullptr, "missing host"},
                    FailureCase{"https:///", nullptr, "missing host"},
                    FailureCase{"https://:443/", nullptr, "missing host"},
                    FailureCase{"https://a:8x/", nullptr, "invalid port"},
                    FailureCase{"https://a:65536/", nullptr, "port out of range"},
                    FailureCase{"https://1.2.3.256/", nullptr, "invalid IPv4 address"},
                    FailureCase{"https://[1::2::3]/", nullptr, "invalid IPv6 address"},
                    FailureCase{"https://[::1/", nullptr, "unclosed IPv6 address"},
                    FailureCase{"foo://a^b/", nullptr, "invalid host character"}));

// Username and password have no column here; the relative parsing test checks them.
struct GetterCase {
  const char* input;
  const char* href;
  const char* protocol;
  const char* host;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
  const char* origin;
};

class GetterTest : public testing::TestWithParam<GetterCase> {};

TEST_P(GetterTest, ExposesTheNormalisedParts) {
  const GetterCase& c = GetParam();
  const url::ParseResult result = url::parse(c.input);
  // ASSERT stops the test here on failure, since the next line dereferences the URL.
  ASSERT_TRUE(result) << result.failure;
  const url::Url& u = *result.url;
  EXPECT_EQ(u.href(), c.href);
  EXPECT_EQ(u.protocol(), c.protocol);
  EXPECT_EQ(u.host(), c.host);
  EXPECT_EQ(u.hostname(), c.hostname);
  EXPECT_EQ(u.port(), c.port);
  EXPECT_EQ(u.pathname(), c.pathname);
  EXPECT_EQ(u.search(), c.search);
  EXPECT_EQ(u.hash(), c.hash);
  EXPECT_EQ(u.origin(), c.origin);
}

// In the last row the "/." guard, "?" and "#" all stay in href, yet pathname is "//p" and both
// search and hash are "". The tarvel row has a host but a "null" origin because its scheme is not
// special, while file is special and still gives "null". The blob row has no host of its own and
// takes its origin from the URL in its path.
INSTANTIATE_TEST_SUITE_P(
    Addresses, GetterTest,
    testing::Values(
        // Upper-case scheme and host, default port dropped, dot segments resolved.
        GetterCase{"  HTTPS://ID.Tarvel.Example:443/a/../authorize?x=1#top\n",
                   "https://id.tarvel.example/authorize?x=1#top", "https:", "id.tarvel.example",
                   "id.tarvel.example", "", "/authorize", "?x=1", "#top",
                   "https://id.tarvel.example"},
        // The loopback callback keeps its port; tabs and newlines inside are dropped.
        GetterCase{"http://127.0.0.1:53684/call\tback?code=a b&state=\"s\"",
                   "http://127.0.0.1:53684/callback?code=a%20b&state=%22s%22",
                   "http:", "127.0.0.1:53684", "127.0.0.1", "53684", "/callback",
                   "?code=a%20b&state=%22s%22", "", "http://127.0.0.1:53684"},
        // A look-alike host: the IDN form is what a comparison sees.
        GetterCase{"https://id.tarvel.\xD0\xB5xample/", "https://id.tarvel.xn--xample-2of/",
                   "https:", "id.tarvel.xn--xample-2of", "id.tarvel.xn--xample-2of", "", "/", "",
                   "", "https://id.tarvel.xn--xample-2of"},
        GetterCase{"MailTo:Someone@Example.com?subject=Hi there",
                   "mailto:Someone@Example.com?subject=Hi%20there", "mailto:", "", "", "",
                   "Someone@Example.com", "?subject=Hi%20there", "", "null"},
        GetterCase{"file:///C|/budget/../x.csv", "file:///C:/x.csv", "file:", "", "", "",
                   "/C:/x.csv", "", "", "null"},
        GetterCase{"tarvel://localhost/index.html", "tarvel://localhost/index.html",
                   "tarvel:", "localhost", "localhost", "", "/index.html", "", "", "null"},
        GetterCase{"blob:https://a.example:8443/uuid", "blob:https://a.example:8443/uuid", "blob:",
                   "", "", "", "https://a.example:8443/uuid", "", "", "https://a.example:8443"},
        GetterCase{"web+app:/.//p?#", "web+app:/.//p?#", "web+app:", "", "", "", "//p", "", "",
                   "null"}));

TEST(UrlTest, RecordAccessorsDescribeTheParsedUrl) {
  // The URL is taken out by value because the ParseResult is a temporary that ends with this
  // statement.
  const url::Url web = *url::parse("wss://[::1]:8080/x?").url;
  EXPECT_EQ(web.scheme(), "wss");
  EXPECT_TRUE(web.is_special());
  EXPECT_EQ(web.host_kind(), url::HostKind::kIPv6);
  EXPECT_EQ(web.hostname_view(), "[::1]");
  EXPECT_EQ(web.port_number(), 8080);
  EXPECT_TRUE(web.has_query());
  // A bare "?" counts as a query but shows as an empty search.
  EXPECT_EQ(web.search(), "");
  EXPECT_FALSE(web.has_fragment());
  EXPECT_FALSE(web.has_opaque_path());

  // The trailing "#" makes an empty fragment that is still present, the counterpart of the bare
  // "?" above.
  const url::Url about = *url::parse("about:blank#").url;
  EXPECT_EQ(about.host_kind(), url::HostKind::kNone);
  EXPECT_TRUE(about.has_opaque_path());
  EXPECT_TRUE(about.has_fragment());
  EXPECT_EQ(about.port_number(), std::nullopt);
  EXPECT_FALSE(about.is_special());

  EXPECT_EQ(url::parse("file:///tmp").url->host_kind(), url::HostKind::kEmpty);
  // Hex and shortened forms are IPv4 too: 0x7f.1 stands for 127.0.0.1.
  EXPECT_EQ(url::parse("http://0x7f.1/").url->host_kind(), url::HostKind::kIPv4);
  // The scheme decides the kind: sc is not special, so its host is opaque, while a similar name
  // under http is a domain.
  EXPECT_EQ(url::parse("sc://Host/").url->host_kind(), url::HostKind::kOpaque);
  EXPECT_EQ(url::parse("http://host/").url->host_kind(), url::HostKind::kDomain);
}

TEST(UrlTest, RelativeParsingLeavesTheBaseAndEarlierResultsAlone) {
  const url::Url base = *url::parse("https://u:p@h.example:8443/a/b/c?q=1#f").url;
  // From /a/b/c, "../d" drops c and b and gives /a/d, while "e" below replaces only c. Neither
  // inherits the base's query or fragment, and "//other/" also drops its credentials and port.
  const url::Url first = *url::parse("../d?long=query#frag", &base).url;
  const url::Url second = *url::parse("e", &base).url;
  const url::Url third = *url::parse("//other/", &base).url;
  EXPECT_EQ(first.href(), "https://u:p@h.example:8443/a/d?long=query#frag");
  EXPECT_EQ(second.href(), "https://u:p@h.example:8443/a/b/e");
  EXPECT_EQ(third.href(), "https://other/");
  // A lone "?" keeps the base's path but replaces its query with an empty one and drops the
  // fragment. Equality compares the href text.
  EXPECT_EQ(*url::parse("?", &base).url, *url::parse("https://u:p@h.example:8443/a/b/c?").url);
  // Checked after all the parses, so a change made to the base by one of them would show.
  EXPECT_EQ(base.href(), "https://u:p@h.example:8443/a/b/c?q=1#f");
  EXPECT_EQ(base.username(), "u");
  EXPECT_EQ(base.password(), "p");
}

TEST(UrlTest, IllFormedUtf8ReadsAsReplacementCharacters) {
  // The byte FF and the cut-off C3 each become one U+FFFD, and the "(" after C3 survives. ED A0 80
  // would encode a surrogate, which UTF-8 forbids, so its three bytes become three replacements.
  EXPECT_EQ(url::parse("https://a/\xFF\xC3(?\xED\xA0\x80").url->href(),
            "https://a/%EF%BF%BD%EF%BF%BD(?%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a host the replacement character is refused, not percent-encoded as in a path or query.
  EXPECT_EQ(url::parse("https://\xC3/").failure, "invalid domain");
}

TEST(UrlTest, ParsesTheSameOnManyThreadsAtOnce) {
  // The inputs take different routes: an international domain, an IPv6 address with a port, a
  // non-special URL with dot segments, and a failure. The c is written as \x63 because a plain c
  // after \xBC would be read as part of that hex escape.
  const std::vector<std::string> inputs = {"https://b\xC3\xBC\x63her.example/x",
                                           "http://[::ffff:1.2.3.4]:81/?q#f", "foo://h/p/../q",
                                           "https://a b/"};
  // Results from a single thread, gathered before the others start, serve as the reference.
  std::vector<std::string> expected;
  for (const auto& input : inputs) {
    const url::ParseResult r = url::parse(input);
    expected.push_back(r ? r.url->href() : r.failure);
  }
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the vector is never resized, so no lock is needed;
  // inputs and expected are only read.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Adding t makes the threads start on different inputs: at i = 0 they take 0, 1, 2 and 3.
        const std::size_t k = static_cast<std::size_t>(i + t) % inputs.size();
        const url::ParseResult r = url::parse(inputs[k]);
        if ((r ? r.url->href() : r.failure) != expected[k]) ++mismatches[t];
      }
    });
  }
  // Joining must come before the counts are read, and before the locals that the threads hold by
  // reference go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
