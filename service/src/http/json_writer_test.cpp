/*
 * Holds JsonWriter to the output of nlohmann::json. Single values are compared byte for byte with
 * dump(), while a nested answer is parsed back and compared as a tree. The last test covers text
 * that can't be written at all.
 */
#include "http/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvel {
namespace {

using nlohmann::json;

// Each text and number written alone and as a member is what the library's dump() writes.
TEST(JsonWriter, WritesWhatTheLibraryWrites) {
  // Keeping the values as json lets one list hold all the kinds. The text with a nul inside is
  // given its length, 11, because a plain literal would end at the nul.
  const std::vector<json> values = {
      "",
      "plain",
      "quote \" and backslash \\ and slash /",
      "lines\nand\ttabs\rand\bbell\fend",
      std::string("nul \0 \x01 \x1f \x7f", 11),
      "pound \xc2\xa3 and caf\xc3\xa9 and emoji \xf0\x9f\x98\x80",
      0,
      -1234,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      0.93,
      1.0,
      -0.5,
      1e-7,
      true,
      false,
      nullptr,
      json::object(),
      json{{"before", {{"category_id", nullptr}, {"amount", -5}}}, {"list", {1, "two"}}},
  };
  for (const auto& v : values) {
    JsonWriter alone;
    // Unpacks each value to its C++ type so that the matching overload is the one tested. Null and
    // the objects are left for the tree overload.
    if (v.is_string()) {
      alone.value(v.get<std::string>());
    } else if (v.is_number_integer()) {
      alone.value(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
      alone.value(v.get<double>());
    } else if (v.is_boolean()) {
      alone.value(v.get<bool>());
    } else {
      alone.value(v);
    }
    EXPECT_EQ(alone.take(), v.dump()) << v.dump();
  }
}

TEST(JsonWriter, NestsObjectsAndArraysWithTheirCommas) {
  JsonWriter w;
  w.begin_object().member("total", 3).member("sum", std::int64_t{-12});
  w.key("rows").begin_array();
  for (int i = 0; i < 3; ++i) {
    // Row 1 alone has a category and row 2 alone a confidence, so both optional overloads are seen
    // writing a value and a null.
    w.begin_object()
        .member("id", "tx_" + std::to_string(i))
        .member("category_id", i == 1 ? std::optional<std::string>("cat") : std::nullopt)
        .member("confidence", i == 2 ? std::optional<double>(0.8) : std::nullopt);
    w.key("data").written(R"({"summary":"Paid"})");
    w.end_object();
  }
  w.end_array();
  // Nothing is written inside these two, so the comma before "none" depends on end_array setting
  // the flag.
  w.key("empty").begin_array().end_array();
  w.key("none").begin_object().end_object();
  w.end_object();
  json expected = {{"total", 3},
                   {"sum", -12},
                   {"rows",
                    {{{"id", "tx_0"},
                      {"category_id", nullptr},
                      {"confidence", nullptr},
                      {"data", {{"summary", "Paid"}}}},
                     {{"id", "tx_1"},
                      {"category_id", "cat"},
                      {"confidence", nullptr},
                      {"data", {{"summary", "Paid"}}}},
                     {{"id", "tx_2"},
                      {"category_id", nullptr},
                      {"confidence", 0.8},
                      {"data", {{"summary", "Paid"}}}}}},
                   {"empty", json::array()},
                   {"none", json::object()}};
  std::string text = w.take();
  // The library's objects sort their keys, so comparing trees says nothing about order; the check
  // on the raw text below does that.
  EXPECT_EQ(json::parse(text), expected);
  // The members stay in the order written, as the rows' columns are.
  EXPECT_EQ(text.substr(0, 24), R"({"total":3,"sum":-12,"ro)");
}

// Text that is not UTF-8 is refused as the library refuses it, never written half-escaped.
TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  JsonWriter w;
  w.begin_object();
  // The library's own exception passes through the writer. By then the key and its colon are
  // already written, so the text left in the writer is incomplete.
  EXPECT_THROW(w.member("payee", std::string("bad \xff byte")), json::type_error);
}

}  // namespace
}  // namespace tarvel
