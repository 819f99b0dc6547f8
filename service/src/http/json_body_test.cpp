/*
 * Exercises the body parser and the field readers, mostly by the HTTP status a call would end in.
 * status_of runs a call and reduces it to a number, so accepted and refused input can be compared
 * in the same way. The cases centre on limits: body size, the edges of UTF-8, lengths in
 * characters and the ends of the 64-bit range.
 */
#include "http/json_body.h"

#include <gtest/gtest.h>

#include <limits>

#include "http/http_error.h"

namespace tarvel {
namespace {

// Catches HttpError alone; another kind of exception escapes and fails the test.
int status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const HttpError& e) {
    return e.status;
  }
  return 200;
}

TEST(JsonBodyTest, BodiesMustBeJsonObjectsOfAModestSize) {
  EXPECT_TRUE(parse_object("").is_object());
  EXPECT_EQ(parse_object("{\"a\":1}")["a"], 1);
  EXPECT_EQ(status_of([] { parse_object("{"); }), 400);
  EXPECT_EQ(status_of([] { parse_object("[]"); }), 400);
  EXPECT_EQ(status_of([] { parse_object("\"text\""); }), 400);
  // All spaces would count as an empty body and give {}, so a 413 here also shows that size is
  // checked first.
  EXPECT_EQ(status_of([] { parse_object(std::string(kMaxJsonBody + 1, ' ')); }), 413);
}

TEST(JsonBodyTest, FieldsOfTheWrongTypeAreRefused) {
  json body = json::parse(R"({"t":"x","n":3,"f":2.5,"w":4.0,"b":true,"z":null,"e":""})");
  EXPECT_EQ(*optional_text(body, "t"), "x");
  EXPECT_FALSE(optional_text(body, "missing"));
  EXPECT_EQ(status_of([&] { optional_text(body, "n"); }), 400);
  EXPECT_EQ(*optional_integer(body, "n"), 3);
  // The parser stores 4.0 as a floating-point number, so this takes the path for whole values
  // written with a decimal point.
  EXPECT_EQ(*optional_integer(body, "w"), 4);
  EXPECT_EQ(status_of([&] { optional_integer(body, "f"); }), 400);
  EXPECT_EQ(status_of([&] { optional_integer(body, "t"); }), 400);
  EXPECT_EQ(status_of([&] { optional_bool(body, "n"); }), 400);
  EXPECT_EQ(status_of([&] { required_text(body, "missing"); }), 400);
  auto cleared = nullable_text(body, "z");
  // Stops the test here if the outer optional is empty, since the next line dereferences it.
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_FALSE(*nullable_text(body, "e"));
  EXPECT_EQ(**nullable_text(body, "t"), "x");
  EXPECT_FALSE(nullable_text(body, "missing"));
  EXPECT_EQ(status_of([&] { nullable_text(body, "b"); }), 400);
}

TEST(JsonBodyTest, TextThatIsNotUtf8IsRefusedAndTextIsCutOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    bool valid;
  };
  std::vector<Case> cases = {
      {"plain", true},
      {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x95", true},  // 2-, 3- and 4-byte characters
      {"\xff", false},
      {"\xc3", false},              // cut inside a character
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"a\x80", false},             // a continuation byte alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_utf8(c.text), c.valid);
    // The texts hold no quotes, backslashes or control characters, so the JSON around them stays
    // well formed and a 400 can come only from their encoding.
    std::string body = "{\"payee\":\"" + c.text + "\"}";
    EXPECT_EQ(status_of([&] { parse_object(body); }), c.valid ? 200 : 400);
    // A field that did not come through the body reader is checked too.
    json direct = {{"payee", c.text}};
    EXPECT_EQ(status_of([&] { optional_text(direct, "payee"); }), c.valid ? 200 : 400);
  }
  // 200 characters in 201 bytes, as the last one takes two. A limit of 199 must therefore drop
  // both of its bytes.
  std::string label = std::string(199, 'a') + "\xc3\xa9";
  EXPECT_EQ(utf8_prefix(label, 200), label);
  EXPECT_EQ(utf8_prefix(label, 199), std::string(199, 'a'));
  EXPECT_EQ(utf8_prefix("\xe2\x82\xac\xe2\x82\xac", 1), "\xe2\x82\xac");
  // The limit of 10 isn't reached: the cut comes at the invalid byte, and the valid character
  // after it is dropped too.
  EXPECT_EQ(utf8_prefix("ok\xff\xc3\xa9", 10), "ok");
  EXPECT_EQ(utf8_length(label), 200u);
}

TEST(JsonBodyTest, TextsLongerThanTheirLimitAreRefusedCountingCharactersNotBytes) {
  json body = {{"memo", std::string(5, 'x')}, {"accents", "\xc3\xa9\xc3\xa9\xc3\xa9"}};
  EXPECT_EQ(*optional_text(body, "memo", 5), "xxxxx");
  EXPECT_EQ(status_of([&] { optional_text(body, "memo", 4); }), 400);
  EXPECT_EQ(*optional_text(body, "accents", 3),
            "\xc3\xa9\xc3\xa9\xc3\xa9");  // six bytes, three characters
  EXPECT_EQ(status_of([&] { required_text(body, "accents", 2); }), 400);
  try {
    // The check above has shown that this call throws, so here only the message is compared.
    optional_text(body, "memo", 4);
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(), "`memo` is too long: at most 4 characters.");
  }
}

TEST(JsonBodyTest, WholeNumbersBeyondTheSignedRangeAreRefusedNotWrapped) {
  // Parsed from text so that the library picks the number types as it does for a request: unsigned
  // for the three positive values, signed for the negative one.
  json body = json::parse(
      R"({"max":9223372036854775807,"over":9223372036854775808,"all":18446744073709551615,)"
      R"("min":-9223372036854775808})");
  EXPECT_EQ(*optional_integer(body, "max"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*optional_integer(body, "min"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(status_of([&] { optional_integer(body, "over"); }), 400);
  EXPECT_EQ(status_of([&] { optional_integer(body, "all"); }), 400);
  // Wrapped to -1, this value would pass the pence limits, so the refusal has to come from the
  // integer reader beneath.
  EXPECT_EQ(status_of([&] { optional_pence(body, "all"); }), 400);
  EXPECT_EQ(status_of([&] { required_integer(body, "all"); }), 400);
}

}  // namespace
}  // namespace tarvel
