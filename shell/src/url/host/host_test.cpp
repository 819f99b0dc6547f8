#include "host.h"

#include <gtest/gtest.h>

namespace {

struct HostCase {
  const char* input;
  bool special;
  const char* serialised;  // nullptr when the host is rejected
  url::HostKind kind;
};

class HostTest : public testing::TestWithParam<HostCase> {};

TEST_P(HostTest, ParsesAndSerialises) {
  const HostCase& c = GetParam();
  std::string out;
  url::HostKind kind = url::HostKind::kNone;
  const char* failure = url::detail::ParseHost(c.input, c.special, out, kind);
  if (c.serialised == nullptr) {
    EXPECT_NE(failure, nullptr) << "parsed as " << out;
    return;
  }
  ASSERT_EQ(failure, nullptr) << failure;
  EXPECT_EQ(out, c.serialised);
  EXPECT_EQ(kind, c.kind);
}

using K = url::HostKind;
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostTest,
    testing::Values(
        // IPv4: dotted, hex, octal, fewer parts, the last part filling the remaining bytes.
        HostCase{"192.168.0.1", true, "192.168.0.1", K::kIPv4},
        HostCase{"0xC0.0250.1", true, "192.168.0.1", K::kIPv4},
        HostCase{"4294967295", true, "255.255.255.255", K::kIPv4},
        HostCase{"4294967296", true, nullptr, K::kNone},
        HostCase{"1.2.3.4.", true, "1.2.3.4", K::kIPv4},
        HostCase{"1.2.3.4.5", true, nullptr, K::kNone},
        HostCase{"1.256.3", true, nullptr, K::kNone},
        HostCase{"0x000000000000000000000000000000000000000001", true, "0.0.0.1", K::kIPv4},
        HostCase{"example.0x", true, nullptr, K::kNone},  // ends in a number, not an address
        HostCase{"example.0x1g", true, "example.0x1g", K::kDomain},
        // IPv6: compression of the first longest zero run, embedded IPv4.
        HostCase{"[0:0:1:0:0:0:0:1]", true, "[0:0:1::1]", K::kIPv6},
        HostCase{"[1:0:0:2:0:0:0:3]", true, "[1:0:0:2::3]", K::kIPv6},
        HostCase{"[::ffff:192.168.0.1]", true, "[::ffff:c0a8:1]", K::kIPv6},
        HostCase{"[1:2:3:4:5:6:7:8]", true, "[1:2:3:4:5:6:7:8]", K::kIPv6},
        HostCase{"[1:2:3:4:5:6:7:8:9]", true, nullptr, K::kNone},
        HostCase{"[1::2::3]", true, nullptr, K::kNone}, HostCase{"[::1", true, nullptr, K::kNone},
        HostCase{"[::1.2.3.04]", true, nullptr, K::kNone},
        // Domains: lower-cased, percent-decoded, IDNA for non-ASCII, forbidden code points.
        HostCase{"ID.Tarvel.Example", true, "id.tarvel.example", K::kDomain},
        HostCase{"%65xample.com", true, "example.com", K::kDomain},
        HostCase{"b\xC3\xBC\x63her.de", true, "xn--bcher-kva.de", K::kDomain},
        HostCase{"xn--bogus", true, "xn--bogus", K::kDomain},
        HostCase{"exa mple", true, nullptr, K::kNone},
        HostCase{"exa%20mple", true, nullptr, K::kNone},
        HostCase{"\xE2\x80\x8D", true, nullptr, K::kNone},  // a lone joiner
        // Opaque hosts of non-special URLs keep case and encode controls and non-ASCII.
        HostCase{"Ex\xC3\xA9mple", false, "Ex%C3%A9mple", K::kOpaque},
        HostCase{"", false, "", K::kEmpty}, HostCase{"a<b", false, nullptr, K::kNone}));

}  // namespace
