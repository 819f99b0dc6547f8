#include "http/json_body.h"

#include <gtest/gtest.h>

#include "http/http_error.h"

namespace tarvel {
namespace {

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
  EXPECT_EQ(status_of([] { parse_object(std::string(kMaxJsonBody + 1, ' ')); }), 413);
}

TEST(JsonBodyTest, FieldsOfTheWrongTypeAreRefused) {
  json body = json::parse(R"({"t":"x","n":3,"f":2.5,"w":4.0,"b":true,"z":null,"e":""})");
  EXPECT_EQ(*optional_text(body, "t"), "x");
  EXPECT_FALSE(optional_text(body, "missing"));
  EXPECT_EQ(status_of([&] { optional_text(body, "n"); }), 400);
  EXPECT_EQ(*optional_integer(body, "n"), 3);
  EXPECT_EQ(*optional_integer(body, "w"), 4);
  EXPECT_EQ(status_of([&] { optional_integer(body, "f"); }), 400);
  EXPECT_EQ(status_of([&] { optional_integer(body, "t"); }), 400);
  EXPECT_EQ(status_of([&] { optional_bool(body, "n"); }), 400);
  EXPECT_EQ(status_of([&] { required_text(body, "missing"); }), 400);
  auto cleared = nullable_text(body, "z");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_FALSE(*nullable_text(body, "e"));
  EXPECT_EQ(**nullable_text(body, "t"), "x");
  EXPECT_FALSE(nullable_text(body, "missing"));
  EXPECT_EQ(status_of([&] { nullable_text(body, "b"); }), 400);
}

}  // namespace
}  // namespace tarvel
