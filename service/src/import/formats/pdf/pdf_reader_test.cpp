/*
 * Runs the PDF reader end to end on small PDFs that the test helpers build in memory, so the
 * expected values can be checked against the text placed on the pages. Two tests read statements,
 * one with separate paid-out and paid-in columns and one with a single signed column. The last
 * feeds files that must be refused and checks part of each message.
 */
#include "import/formats/pdf/pdf_reader.h"

#include <gtest/gtest.h>

#include "import/formats/test_files.h"

namespace tarvel::import {
namespace {

using testing::statement_pdf;
using testing::tiny_pdf;

TEST(PdfReaderTest, ReadsRowsColumnsAndBalancesAcrossPages) {
  std::string pdf = statement_pdf(
      {
          {"3 Mar", "CARD PAYMENT TESCO", "12.30", "", "987.70"},
          {"", "COFFEE HOUSE", "2.50", "", "985.20"},
          {"4 Mar", "SALARY ACME", "", "1,500.00", "2,485.20"},
          {"10 Mar", "RENT", "1,000.00", "", "1,485.20"},
      },
      "1,000.00", "1,485.20", 2);
  // Four rows at two to a page make two pages, so the callback must run for page 1 and then page
  // 2.
  std::vector<std::pair<int, int>> progress;
  Statement st = read_pdf(pdf, [&](int page, int pages) { progress.emplace_back(page, pages); });
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  ASSERT_EQ(st.rows.size(), 4u);
  struct Want {
    const char* date;
    const char* description;
    std::int64_t amount, balance;
  };
  // Paid out turns negative, and the row without a printed date takes the date above it. The rows
  // carry no year; it stands only in the period line.
  const Want want[] = {
      {"2025-03-03", "CARD PAYMENT TESCO", -1230, 98770},
      {"2025-03-03", "COFFEE HOUSE", -250, 98520},
      {"2025-03-04", "SALARY ACME", 150000, 248520},
      {"2025-03-10", "RENT", -100000, 148520},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(st.rows[i].date, want[i].date);
    EXPECT_EQ(st.rows[i].description, want[i].description);
    EXPECT_EQ(st.rows[i].amount, want[i].amount);
    EXPECT_EQ(st.rows[i].balance, want[i].balance);
  }
  EXPECT_EQ(st.opening, 100000);
  EXPECT_EQ(st.closing, 148520);
}

TEST(PdfReaderTest, SignedAmountColumnAndFullDates) {
  std::string pdf = tiny_pdf({{
      {50, 80, "Date"},
      {120, 80, "Details"},
      {380, 80, "Amount"},
      {470, 80, "Balance"},
      {50, 100, "01/04/2025"},
      {120, 100, "BUS FARE"},
      {380, 100, "-2.00"},
      {470, 100, "48.00"},
      {50, 114, "02/04/2025"},
      {120, 114, "REFUND"},
      {380, 114, "5.00"},
      {470, 114, "53.00"},
  }});
  Statement st = read_pdf(pdf);
  ASSERT_EQ(st.rows.size(), 2u);
  EXPECT_EQ(st.rows[0].amount, -200);
  EXPECT_EQ(st.rows[1].amount, 500);
  // No opening balance is printed here: 5000 is the first row's balance with its amount taken
  // back, 4800 + 200.
  EXPECT_EQ(st.opening, 5000);
  EXPECT_EQ(st.closing, 5300);
}

TEST(PdfReaderTest, FilesWithoutAStatementFail) {
  struct Case {
    std::string bytes;
    const char* message_part;
  };
  // Cut to a third, this file loses the cross-reference table and trailer at its end.
  std::string whole = statement_pdf({{"3 Mar", "A", "1.00", "", "9.00"}}, "10.00", "9.00");
  const Case cases[] = {
      {"%PDF-1.4\nnot really", "can't be opened"},
      {whole.substr(0, whole.size() / 3), "can't be opened"},
      {tiny_pdf({{}}), "no text"},
      {tiny_pdf({{{50, 50, "Dear customer, here is a letter."}}}), "No transactions"},
      {statement_pdf({{"3 Mar", "A", "20000000000.00", "", "9.00"}}, "", ""), "ten billion pounds"},
  };
  for (const auto& c : cases) {
    try {
      read_pdf(c.bytes);
      ADD_FAILURE() << c.message_part;
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarvel::import
