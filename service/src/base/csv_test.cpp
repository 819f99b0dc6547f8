/*
 * Pins down the quoting rules, a round trip through writer and reader, and the looser input the
 * reader accepts from elsewhere.
 */
#include "base/csv.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyNeedIt) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(csv_field(" pad"), "\" pad\"");
  EXPECT_EQ(csv_row({"a", "", "c"}), "a,,c\r\n");
}

TEST(CsvTest, WrittenRowsParseBackUnchanged) {
  // These rows hold the hard cases: a comma, quotes with a CRLF inside one field, outer spaces,
  // and empty fields at both ends of a row.
  std::vector<std::vector<std::string>> rows = {
      {"Date", "Payee", "Memo"},
      {"2025-01-01", "Tesco, Leeds", "said \"hi\"\r\nthen left"},
      {"", " x ", ""}};
  std::string text;
  for (const auto& r : rows) text += csv_row(r);
  EXPECT_EQ(parse_csv(text), rows);
}

TEST(CsvTest, ParsingAcceptsLfEndsAByteOrderMarkAndNoFinalNewline) {
  auto rows = parse_csv(
      "\xEF\xBB\xBF"
      "a,b\nc,\"d\"\"e\"\n\nf,g");
  // The text has four lines, but the blank one gives no row; the last row is kept without a line
  // end.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"c", "d\"e"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"f", "g"}));
}

TEST(CsvTest, PenceAreWrittenAsPoundsWithTwoDecimals) {
  EXPECT_EQ(pence_text(0), "0.00");
  EXPECT_EQ(pence_text(5), "0.05");
  EXPECT_EQ(pence_text(-1250), "-12.50");
  EXPECT_EQ(pence_text(123456789), "1234567.89");
  // Under a pound the whole part is 0, so the minus sign has to come from the amount itself.
  EXPECT_EQ(pence_text(-9), "-0.09");
}

}  // namespace
}  // namespace tarvel
