/*
 * Checks the QIF reader on fixture files and on short records written in the test. The cases cover
 * field mapping, the choice between day-first and month-first dates, oldest-first sorting, and the
 * message for each kind of file that must be refused.
 */
#include "import/formats/qif/qif_reader.h"

#include <gtest/gtest.h>

#include "import/formats/test_files.h"

namespace tarvel::import {
namespace {

using testing::fixture;

TEST(QifReaderTest, ReadsBankAndCardRecordsInEitherDateStyle) {
  Statement bank = read_qif(fixture("bank_dmy.qif"));
  ASSERT_EQ(bank.rows.size(), 3u);
  EXPECT_EQ(bank.rows[0].date, "2025-03-25");
  EXPECT_EQ(bank.rows[0].payee, "TESCO");
  EXPECT_EQ(bank.rows[0].description, "Weekly shop");
  EXPECT_EQ(bank.rows[0].amount, -1230);
  EXPECT_EQ(bank.rows[1].amount, 150000);
  EXPECT_EQ(bank.rows[2].amount, -450);  // a U field
  EXPECT_EQ(bank.closing_date, "2025-04-01");

  Statement card = read_qif(fixture("card_mdy.qif"));
  ASSERT_EQ(card.rows.size(), 2u);
  EXPECT_EQ(card.rows[0].date, "2025-03-02");  // sorted, oldest first
  EXPECT_EQ(card.rows[0].payee, "BOOKSHOP");
  EXPECT_EQ(card.rows[1].date, "2025-03-14");
}

TEST(QifReaderTest, DatesThatFitBothOrdersTakeTheCloserReading) {
  // 01/02 and 01/03 read day first are a month apart; month first, a day apart.
  Statement st = read_qif("!Type:Bank\nD01/02/2025\nT-1.00\n^\nD01/03/2025\nT-2.00\n^\n");
  EXPECT_EQ(st.rows[0].date, "2025-01-02");
  EXPECT_EQ(st.rows[1].date, "2025-01-03");
}

TEST(QifReaderTest, BrokenFilesFail) {
  struct Case {
    std::string bytes;
    const char* message_part;
  };
  // "soon" fits no date order, so it passes the choice of order and fails only when the rows are
  // built. The large amount is about a hundred billion pounds, ten times the limit.
  const Case cases[] = {
      {fixture("invest.qif"), "holds Invst records"},
      {"Date,Amount\n", "should start with a line such as !Type:Bank"},
      {"!Type:Bank\nT-1.00\n^\n", "has no date"},
      {"!Type:Bank\nD01/02/2025\n^\n", "has no amount"},
      {"!Type:Bank\nDsoon\nT-1.00\n^\n", "date that can't be read"},
      {"!Type:Bank\nD01/02/2025\nT-99999999999.00\n^\n", "ten billion pounds"},
      {"!Type:Bank\n", "no transactions"},
  };
  // Only part of each message is compared, so wording around it, such as line numbers, can change
  // freely.
  for (const auto& c : cases) {
    try {
      read_qif(c.bytes);
      ADD_FAILURE() << c.message_part;
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarvel::import
