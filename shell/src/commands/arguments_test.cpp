/*
 * Checks that arguments come out as typed values or as exact error texts. ParseArguments() gets
 * raw text, while the readers get an object already parsed by Args(), so each stage fails for its
 * own reasons. Bad inputs stand in loops that print the case beside a failure.
 */
#include "commands/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Unlike ParseArguments(), this parse throws on malformed text, so a typing slip in a test shows
// up at once.
nlohmann::json Args(std::string_view text) { return nlohmann::json::parse(text); }

TEST(ParseArguments, OnlyAnObjectIsArguments) {
  EXPECT_TRUE(ParseArguments("app_info", "{}"));
  EXPECT_TRUE(ParseArguments("app_info", R"({"extra": 1})"));
  using namespace std::string_literals;
  // The s suffix keeps the NUL characters in the strings. "{}\0" and "{\"a\":1}\0}" begin with a
  // complete object and are refused for what follows it.
  for (const std::string& text : {""s, "[]"s, "null"s, "3"s, "\"x\""s, "{"s, "{\"a\":}"s, "{}\0"s,
                                  "{\"a\":1}\0}"s, "\0{}"s}) {
    auto read = ParseArguments("save_file", text);
    EXPECT_FALSE(read) << text;
    EXPECT_EQ(read.error, "the arguments of command save_file must be an object") << text;
  }
}

TEST(ReadUrlArgs, NamesTheArgumentAndTheCommand) {
  auto ok = ReadUrlArgs("open_external", Args(R"({"url": "https://a.example/"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value->url, "https://a.example/");

  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"{}", "invalid argument \"url\" of command sign_in: missing"},
      {R"({"URL": "https://a/"})", "invalid argument \"url\" of command sign_in: missing"},
      {R"({"url": null})", "invalid argument \"url\" of command sign_in: expected a text"},
      {R"({"url": 5})", "invalid argument \"url\" of command sign_in: expected a text"},
      {R"({"url": ["https://a/"]})",
       "invalid argument \"url\" of command sign_in: expected a text"},
  };
  for (const auto& c : cases) {
    auto read = ReadUrlArgs("sign_in", Args(c.args));
    EXPECT_FALSE(read) << c.args;
    EXPECT_EQ(read.error, c.error) << c.args;
  }
}

TEST(ReadSaveFileArgs, ReadsNameAndEveryByteInOrder) {
  // 0 and 255 are both ends of the accepted range.
  auto read =
      ReadSaveFileArgs("save_file", Args(R"({"name": "a b.csv", "bytes": [0, 1, 255, 65]})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value->name, "a b.csv");
  EXPECT_THAT(read.value->bytes, ElementsAre(0, 1, 255, 65));

  // Empty is a valid value for both arguments; whether a name is usable isn't decided here.
  auto empty = ReadSaveFileArgs("save_file", Args(R"({"name": "", "bytes": []})"));
  ASSERT_TRUE(empty);
  EXPECT_THAT(empty.value->bytes, IsEmpty());
}

TEST(ReadSaveFileArgs, RefusesBytesOutsideZeroTo255AndNonIntegers) {
  const std::string expected =
      "invalid argument \"bytes\" of command save_file: expected an array of integers from 0 to "
      "255";
  // 1.0 and 1e3 are refused for how they are written, as the parser makes them floating-point; so
  // is 18446744073709551616, which is 2^64 and one too large for an unsigned 64-bit integer.
  // "AAEC" is a text, not an array.
  for (const char* bytes : {"[256]", "[-1]", "[1.5]", "[1.0]", "[1, \"2\"]", "[null]", "[[1]]",
                            "[1e3]", "[18446744073709551616]", "\"AAEC\"", "{}", "null", "7"}) {
    auto read = ReadSaveFileArgs("save_file",
                                 Args(std::string(R"({"name": "x", "bytes": )") + bytes + "}"));
    EXPECT_FALSE(read) << bytes;
    EXPECT_EQ(read.error, expected) << bytes;
  }
  auto missing = ReadSaveFileArgs("save_file", Args(R"({"name": "x"})"));
  EXPECT_EQ(missing.error, "invalid argument \"bytes\" of command save_file: missing");
  auto no_name = ReadSaveFileArgs("save_file", Args(R"({"bytes": [1]})"));
  EXPECT_EQ(no_name.error, "invalid argument \"name\" of command save_file: missing");
}

}  // namespace
}  // namespace commands
