/*
 * Feeds small hand-made statements to check_statement and compares both flags and the whole
 * message, so a change of wording there fails here too.
 */
#include "import/checks.h"

#include <gtest/gtest.h>

namespace tarvel::import {
namespace {

Statement make(std::optional<std::int64_t> opening, std::optional<std::int64_t> closing,
               std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> rows) {
  Statement st;
  st.opening = opening;
  st.closing = closing;
  int day = 1;
  for (auto [amount, balance] : rows) {
    StatementRow r;
    // The day is a single digit after a fixed 0, so a case can have at most nine rows. day has
    // already moved on by the next line, hence the day - 1 there.
    r.date = "2025-03-0" + std::to_string(day++);
    r.payee = "Shop " + std::to_string(day - 1);
    r.amount = amount;
    r.balance = balance;
    st.rows.push_back(r);
  }
  return st;
}

TEST(StatementCheckTest, SaysWhetherTheRowsAgreeAndFromWhereNot) {
  struct Case {
    Statement st;
    bool ok, checked;
    // The pound sign's bytes end their own literal because a hex escape swallows every hex digit
    // after it: \xA3 followed directly by 2 would be read as one number.
    const char* message;
  };
  // In the third case 10000 less 500 twice is 9000, but row 2 shows 9200, so the gap is 200 more.
  // In the fourth, 9500 starts the chain and row 3 should show 8900, not 8800.
  const Case cases[] = {
      {make(10000, 9000, {{-500, 9500}, {-500, 9000}}), true, true,
       "The rows add up to the statement's balances."},
      {make(std::nullopt, std::nullopt, {{-500, std::nullopt}}), true, false,
       "The statement shows no balances to check the rows against."},
      {make(10000, 9000, {{-500, 9500}, {-500, 9200}, {-200, 9000}}), false, true,
       "From row 2 (2 Mar, Shop 2) on, the statement's running balance is \xC2\xA3"
       "2.00 more than its rows add up to."},
      {make(std::nullopt, std::nullopt, {{-500, 9500}, {-500, 9000}, {-100, 8800}}), false, true,
       "From row 3 (3 Mar, Shop 3) on, the statement's running balance is \xC2\xA3"
       "1.00 less than its rows add up to."},
      {make(10000, 9100, {{-500, std::nullopt}, {-500, std::nullopt}}), false, true,
       "From row 1 (1 Mar, Shop 1) on, the rows add up to \xC2\xA3"
       "1.00 less than the statement's closing balance of \xC2\xA3"
       "91.00."},
      {make(10000, 9500, {{-500, std::nullopt}}), true, true,
       "The rows add up to the statement's balances."},
  };
  for (const auto& c : cases) {
    CheckResult r = check_statement(c.st);
    EXPECT_EQ(r.ok, c.ok) << c.message;
    EXPECT_EQ(r.checked, c.checked) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
}

}  // namespace
}  // namespace tarvel::import
