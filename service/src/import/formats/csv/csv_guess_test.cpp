#include "import/formats/csv/csv_guess.h"

#include <gtest/gtest.h>

#include "import/formats/test_files.h"

namespace tarvel::import {
namespace {

using namespace guess;
using testing::fixture;

std::vector<ColumnProfile> profiles(const char* text) {
  return profile_columns(read_csv_table(text));
}

TEST(CsvGuessTest, TheDateColumnIsTheOneNamedSoFirst) {
  EXPECT_EQ(date_column(profiles("Entered,Posted date,Amount\n01/11/2026,02/11/2026,1.00\n"
                                 "03/11/2026,04/11/2026,2.00\n")),
            1);
  EXPECT_EQ(date_column(profiles("When it was,Amount\n01/11/2026,1.00\n03/11/2026,2.00\n")), 0);
  EXPECT_EQ(date_column(profiles("What,Amount\nTea,1.00\nCake,2.00\n")), std::nullopt);
}

TEST(CsvGuessTest, MoneyColumnsLeaveOutTheDateAndTheWords) {
  auto cols = profiles(
      "Date,Text,Paid out,Paid in,Ref\n01/11/2026,Tea,1.00,,17\n"
      "02/11/2026,Pay,,5.00,18\n");
  EXPECT_EQ(money_columns(cols, 0), (std::vector<int>{2, 3}));
  EXPECT_EQ(named_balance(cols, money_columns(cols, 0)), std::nullopt);
}

TEST(CsvGuessTest, TwoHalfEmptyColumnsAreMoneyOutAndMoneyIn) {
  struct Case {
    const char* text;
    std::optional<int> debit, credit;
    bool confirmed;
  };
  const Case cases[] = {
      // The headings say which is which, in either order.
      {"Date,Paid out,Paid in\n01/11/2026,1.00,\n02/11/2026,,5.00\n", 1, 2, false},
      {"Date,Paid in,Paid out\n01/11/2026,1.00,\n02/11/2026,,5.00\n", 2, 1, false},
      {"Date,Withdrawal,Deposit\n01/11/2026,1.00,\n02/11/2026,,5.00\n", 1, 2, false},
      // The running balance says it when the headings don't, newest first too.
      {"Date,A,B,Balance\n03/11/2026,,2.00,11.00\n02/11/2026,1.00,,13.00\n"
       "01/11/2026,,1.00,12.00\n01/11/2026,3.00,,13.00\n",
       2, 1, true},
      // A row with both filled: not a pair.
      {"Date,Paid out,Paid in\n01/11/2026,1.00,2.00\n02/11/2026,,5.00\n", std::nullopt,
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cols = profiles(c.text);
    auto money = money_columns(cols, 0);
    auto pair = out_and_in(cols, money, named_balance(cols, money));
    ASSERT_EQ(pair.has_value(), c.debit.has_value());
    if (!pair) continue;
    EXPECT_EQ(pair->debit, c.debit);
    EXPECT_EQ(pair->credit, c.credit);
    EXPECT_EQ(pair->amount, std::nullopt);
    EXPECT_FALSE(pair->invert);
    EXPECT_EQ(pair->confirmed, c.confirmed);
  }
}

TEST(CsvGuessTest, OneSignedColumnTakesItsDirectionFromTheBalanceElseFromItsSigns) {
  struct Case {
    const char* text;
    std::optional<int> amount, balance;
    bool invert, confirmed;
  };
  const Case cases[] = {
      {"Date,Amount,Balance\n01/11/2026,-1.00,9.00\n02/11/2026,-2.00,7.00\n"
       "03/11/2026,5.00,12.00\n",
       1, 2, false, true},
      // Spending shown positive, and the balance agrees.
      {"Date,Amount,Balance\n01/11/2026,1.00,9.00\n02/11/2026,2.00,7.00\n"
       "03/11/2026,-5.00,12.00\n",
       1, 2, true, true},
      // A balance not named so is found by the amounts adding up to it.
      {"Date,Amount,Left\n01/11/2026,-1.00,9.00\n02/11/2026,-2.00,7.00\n"
       "03/11/2026,5.00,12.00\n",
       1, 2, false, true},
      // No balance: a card's positive spending is money out.
      {"Date,Amount\n01/11/2026,1.00\n02/11/2026,2.00\n03/11/2026,3.00\n"
       "04/11/2026,4.00\n05/11/2026,-5.00\n",
       1, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cols = profiles(c.text);
    auto money = money_columns(cols, 0);
    auto one = signed_amount(cols, money, named_balance(cols, money));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->amount, c.amount);
    EXPECT_EQ(one->balance, c.balance);
    EXPECT_EQ(one->invert, c.invert);
    EXPECT_EQ(one->confirmed, c.confirmed);
  }
  // Half-empty columns are not one signed amount.
  auto cols = profiles("Date,Paid out,Paid in\n01/11/2026,1.00,\n02/11/2026,,5.00\n");
  EXPECT_FALSE(signed_amount(cols, money_columns(cols, 0), std::nullopt));
}

TEST(CsvGuessTest, TheDescriptionIsTheColumnWithTheMostDifferentWords) {
  auto cols = profiles(
      "Date,Transaction type,Description,Name,Amount\n"
      "01/11/2026,DD,OCTOPUS ENERGY LTD,Octopus,-1.00\n02/11/2026,DEB,TESCO STORES 2041,Tesco,"
      "-2.00\n03/11/2026,DD,COUNCIL TAX LEEDS,Leeds CC,-3.00\n");
  std::vector<int> words{1, 2, 3};
  EXPECT_EQ(description_column(cols, words), 2);
  EXPECT_EQ(payee_column(cols, words, 2), 3);
  // A transaction type is no description; a payee's column is not taken for one.
  EXPECT_EQ(description_column(cols, {1, 2}), 2);
  EXPECT_EQ(description_column(cols, {3}), std::nullopt);
  EXPECT_EQ(payee_column(cols, {3}, std::nullopt), 3);
}

TEST(CsvGuessTest, KeptShareCountsTheRowsAChoiceWouldRead) {
  CsvTable table = read_csv_table("Date,Paid out,Paid in\n01/11/2026,1.00,\n02/11/2026,,5.00\n");
  CsvMapping both;
  both.date = 0;
  both.debit = 1;
  both.credit = 2;
  EXPECT_EQ(kept_share(table, both), 1.0);
  CsvMapping out_only;
  out_only.date = 0;
  out_only.amount = 1;
  EXPECT_EQ(kept_share(table, out_only), 0.5);
  EXPECT_EQ(kept_share(table, CsvMapping{}), 0.0);
}

// UK banks' layouts, whole: each column where it belongs, and a confidence that is 1 only when
// the running balance proves the choice.
TEST(CsvGuessTest, UkLayoutsAreReadTheRightWayRound) {
  struct Case {
    const char* file;
    std::optional<int> date, payee, description, amount, debit, credit, balance;
    double confidence;
  };
  const std::optional<int> no;
  const Case cases[] = {
      {"paid_out_paid_in.csv", 0, no, 2, no, 3, 4, 5, 1.0},
      {"money_out_money_in.csv", 0, no, 2, no, 3, 4, 5, 1.0},
      {"withdrawal_deposit.csv", 0, no, 1, no, 2, 3, no, 0.85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    MappingGuess g = guess_mapping(read_csv_table(fixture(c.file)));
    EXPECT_EQ(g.mapping.date, c.date);
    EXPECT_EQ(g.mapping.payee, c.payee);
    EXPECT_EQ(g.mapping.description, c.description);
    EXPECT_EQ(g.mapping.amount, c.amount);
    EXPECT_EQ(g.mapping.debit, c.debit);
    EXPECT_EQ(g.mapping.credit, c.credit);
    EXPECT_EQ(g.mapping.balance, c.balance);
    EXPECT_FALSE(g.mapping.invert);
    EXPECT_EQ(g.mapping.date_format, DateOrder::kDMY);
    EXPECT_DOUBLE_EQ(g.confidence, c.confidence);
  }
}

TEST(CsvGuessTest, AGuessThatLeavesRowsOutIsNotSure) {
  // Ten rows whose balances prove the columns, one of them without a date that reads: the
  // guess reads nine of the ten, so it is not sure.
  std::string text = "Date,Description,Amount,Balance\n";
  int balance = 1000;
  for (int day = 1; day <= 10; ++day) {
    balance -= 1;
    text += (day == 6 ? std::string("pending") : std::to_string(day + 10) + "/11/2026") + ",Shop " +
            std::to_string(day) + ",-1.00," + std::to_string(balance) + ".00\n";
  }
  MappingGuess g = guess_mapping(read_csv_table(text));
  EXPECT_EQ(g.mapping.amount, 2);
  EXPECT_EQ(g.mapping.balance, 3);
  EXPECT_DOUBLE_EQ(g.confidence, 0.9);
}

}  // namespace
}  // namespace tarvel::import
