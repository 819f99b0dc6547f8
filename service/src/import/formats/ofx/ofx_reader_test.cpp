/*
 * Reads whole OFX fixtures, in SGML, QFX and XML form, and checks the first row, the row count and
 * the closing balance with its date. The second test damages a good file or passes short made-up
 * bytes, and expects a ReadError with the fitting message.
 */
#include "import/formats/ofx/ofx_reader.h"

#include <gtest/gtest.h>

#include "import/formats/test_files.h"

namespace tarvel::import {
namespace {

using testing::fixture;

TEST(OfxReaderTest, ReadsSgmlXmlAndQfx) {
  struct Case {
    const char* file;
    std::size_t rows;
    StatementRow first;
    std::optional<std::int64_t> closing;
    const char* closing_date;
  };
  const Case cases[] = {
      {"statement_sgml.ofx",
       3,
       {"2025-03-01", "ACME LTD & CO", "Salary", 150000, {}, "FIT-000"},
       248320,
       "2025-03-31"},
      {"statement.qfx",
       3,
       {"2025-03-01", "ACME LTD & CO", "Salary", 150000, {}, "FIT-000"},
       248320,
       "2025-03-31"},
      {"statement_xml.ofx",
       2,
       {"2025-04-02", "Caf\xC3\xA9 <Nero>", "", -2000, {}, "X1"},
       -2500,
       "2025-04-30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = fixture(c.file);
    EXPECT_TRUE(looks_like_ofx(bytes));
    Statement st = read_ofx(bytes);
    ASSERT_EQ(st.rows.size(), c.rows);
    const auto& r = st.rows[0];
    EXPECT_EQ(r.date, c.first.date);
    EXPECT_EQ(r.payee, c.first.payee);
    EXPECT_EQ(r.description, c.first.description);
    EXPECT_EQ(r.amount, c.first.amount);
    EXPECT_EQ(r.bank_id, c.first.bank_id);
    EXPECT_EQ(st.closing, c.closing);
    EXPECT_EQ(st.closing_date, c.closing_date);
    // An OFX statement gives a closing balance only; the reader leaves the opening one unset.
    EXPECT_FALSE(st.opening);
  }
  // A time late in the day, with a zone behind UTC, keeps the date it was posted on.
  EXPECT_EQ(read_ofx(fixture("statement_sgml.ofx")).rows[1].date, "2025-03-03");
}

TEST(OfxReaderTest, BrokenFilesFail) {
  struct Case {
    std::string bytes;
    const char* message_part;
  };
  std::string sgml = fixture("statement_sgml.ofx");
  std::string no_amount = sgml;
  // Cuts the 13 characters of tag and value, so the field is missing altogether. The message then
  // names transaction 3, its place in the file.
  no_amount.replace(no_amount.find("<TRNAMT>-4.50"), 13, "");
  std::string huge = sgml;
  // Twelve billion, just over the limit of ten.
  huge.replace(huge.find("-4.50"), 5, "-12000000000.00");
  // The last case passes its length, 8, because the text starts with a NUL and would otherwise be
  // taken as empty.
  const Case cases[] = {
      {fixture("truncated.ofx"), "stops part-way through"},
      {"OFXHEADER:100\r\n\r\nnothing here", "no <OFX> section"},
      {"<OFX><BANKTRANLIST></BANKTRANLIST></OFX>", "no transactions"},
      {no_amount, "Transaction 3 in the file has no readable amount."},
      {huge, "ten billion pounds"},
      {std::string("\0\1\2<OFX>", 8), "binary data"},
  };
  for (const auto& c : cases) {
    try {
      read_ofx(c.bytes);
      ADD_FAILURE() << c.message_part;
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarvel::import
