/*
 * Tests the rewriting of lone surrogate escapes and the answer lines built on top of it. Rewritten
 * text goes through the JSON parser, so a case passes only when the text is still valid JSON and
 * decodes to the expected bytes.
 */
#include "answer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json_text.h"

namespace {

struct EscapeCase {
  std::string json;
  std::string decoded;
};

class LoneSurrogateTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(LoneSurrogateTest, ReadsAsReplacementCharacterAndKeepsOtherEscapes) {
  const auto value = nlohmann::json::parse(url::tool::ReplaceLoneSurrogateEscapes(GetParam().json));
  EXPECT_EQ(value.get<std::string>(), GetParam().decoded);
}

// A lone half becomes EF BF BD, the UTF-8 form of U+FFFD, while the pair d83d de00 decodes to one
// four-byte character. Literals such as "b" stand apart so that the hex escape before them does
// not swallow the letter. The last case passes a length of 3 because its leading null would
// otherwise end the string.
INSTANTIATE_TEST_SUITE_P(Escapes, LoneSurrogateTest,
                         testing::Values(EscapeCase{R"("a\ud800b")",
                                                    "a\xEF\xBF\xBD"
                                                    "b"},
                                         EscapeCase{R"("\udfff")", "\xEF\xBF\xBD"},
                                         EscapeCase{R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
                                         EscapeCase{R"("\ud83d\u0041")",
                                                    "\xEF\xBF\xBD"
                                                    "A"},
                                         EscapeCase{R"("\\ud800")", "\\ud800"},
                                         EscapeCase{R"("\u0000x\t")", std::string("\0x\t", 3)}));

TEST(AnswerLineTest, GivesEveryGetterInAFixedOrder) {
  // Comparing the raw line, not parsed JSON, is what pins the order of the keys.
  EXPECT_EQ(url::tool::AnswerLine(R"({"input": "HTTPS://u:p@Example.COM:8443/a/./b?q#f"})"),
            R"({"href":"https://u:p@example.com:8443/a/b?q#f","protocol":"https:",)"
            R"("username":"u","password":"p","host":"example.com:8443","hostname":"example.com",)"
            R"("port":"8443","pathname":"/a/b","search":"?q","hash":"#f",)"
            R"("origin":"https://example.com:8443"})");
}

TEST(AnswerLineTest, ResolvesAgainstTheBaseAndReportsFailures) {
  // Reduces an answer to one string, with a prefix that marks failures so both outcomes fit the
  // same comparison.
  const auto href = [](const std::string& line) {
    const auto answer = nlohmann::json::parse(url::tool::AnswerLine(line));
    return answer.contains("href") ? answer["href"].get<std::string>()
                                   : "failure: " + answer["failure"].get<std::string>();
  };
  EXPECT_EQ(href(R"({"input": "../x?y", "base": "http://h/a/b/c"})"), "http://h/a/x?y");
  // A null base counts as no base, so the failure comes from the input and not from the request
  // check.
  EXPECT_EQ(href(R"({"input": "../x", "base": null})"), "failure: relative URL without a base");
  EXPECT_EQ(href(R"({"input": "x", "base": "not a url"})"), "failure: invalid base URL");
  EXPECT_EQ(href(R"({"input": "http://a\u0000b/"})"), "failure: invalid domain character");
  // The escape is read as U+FFFD, whose three UTF-8 bytes are then percent-encoded in the path.
  EXPECT_EQ(href(R"({"input": "sc:\ud800"})"), "sc:%EF%BF%BD");
  EXPECT_EQ(href(R"({"input": 5})"), "failure: invalid request");
  EXPECT_EQ(href(R"({"input": "x", "base": 5})"), "failure: invalid request");
  EXPECT_EQ(href(R"(not json)"), "failure: invalid request");
  EXPECT_EQ(href(R"(["http://a/"])"), "failure: invalid request");
}

}  // namespace
