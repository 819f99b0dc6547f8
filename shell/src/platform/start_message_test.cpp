/*
 * Checks the start message's byte form in both directions, mainly where empty parts and separator
 * characters could be lost or split wrongly.
 */
#include "platform/start_message.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(StartMessage, EncodesTheFolderThenEachArgumentAfterAZeroByte) {
  // The s suffix keeps the zero bytes, at which a plain literal would be cut. The final one stands
  // for the empty last argument.
  EXPECT_EQ(EncodeStartMessage({"C:\\Users\\ann", {"C:\\tb.exe", "a b", ""}}),
            "C:\\Users\\ann\0C:\\tb.exe\0a b\0"s);
  EXPECT_EQ(EncodeStartMessage({"", {}}), "");
}

struct DecodeCase {
  std::uint32_t kind;
  std::string bytes;
  std::optional<StartMessage> expected;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, Reads) {
  EXPECT_EQ(DecodeStartMessage(GetParam().kind, GetParam().bytes), GetParam().expected);
}

// Each kind splits at its own separator alone: 1543 leaves "a|b" whole, and 1542 leaves the zero
// byte inside the last argument. Kind 7 is unknown and gives null.
INSTANTIATE_TEST_SUITE_P(
    StartMessage, Decode,
    ::testing::Values(DecodeCase{1543, "/home/ann\0/usr/bin/tb\0--flag"s,
                                 StartMessage{"/home/ann", {"/usr/bin/tb", "--flag"}}},
                      DecodeCase{1543, "/home/ann\0/usr/bin/tb\0a|b\0"s,
                                 StartMessage{"/home/ann", {"/usr/bin/tb", "a|b", ""}}},
                      DecodeCase{1543, "/only-folder", StartMessage{"/only-folder", {}}},
                      DecodeCase{1542, "C:\\x|tb.exe|a\0b"s,
                                 StartMessage{"C:\\x", {"tb.exe", "a\0b"s}}},
                      DecodeCase{7, "x", std::nullopt}));

TEST(StartMessage, RoundTrips) {
  const StartMessage message{"/w", {"/p", "tarvel://x?y=1", "ünï"}};
  EXPECT_EQ(DecodeStartMessage(kStartMessageKind, EncodeStartMessage(message)), message);
}

}  // namespace
}  // namespace platform
