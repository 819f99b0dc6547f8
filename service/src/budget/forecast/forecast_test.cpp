#include "budget/forecast/forecast.h"

#include <gtest/gtest.h>

#include "testing/days.h"

namespace tarvel {
namespace {

using testing::d;

Schedule monthly(const char* start, int day, Shift shift) {
  Schedule s;
  s.freq = Freq::kMonthly;
  s.start = *parse_date(start);
  s.day = day;
  s.shift = shift;
  return s;
}

std::int64_t balance_on(const Forecast& f, const char* date) {
  for (const auto& day : f.days) {
    if (day.date == d(date)) return day.balance;
  }
  ADD_FAILURE() << "no day " << date;
  return 0;
}

// Monday 22 December 2025, budget months from the 1st, two months ahead.
//  - accounts: an archived current account (left out), Current £1,000 (the main account) and
//    Savings £500: £1,500 today;
//  - salary +£2,000 on the 25th, moved before bank holidays and weekends: Christmas Day and
//    Boxing Day put December's on Wed 24th; Sun 25 January puts January's on Fri 23rd;
//  - phone -£30 on the 10th: 10 December is unpaid, so it is late and expected tomorrow;
//  - rent -£800 on the 1st, moved after: December's is paid, 1 January (New Year's Day) moves
//    to Fri 2nd;
//  - groceries £310 a month with £210 spent already: £100 left over 10 days in December, £310
//    over 31 days in January;
//  - bills £50 a month, the phone's £30 planned: £20 left in each month;
//  - an income category and an archived expense category with amounts spread nothing.
ForecastInput fixture() {
  ForecastInput in;
  in.today = d("2025-12-22");
  in.months = 2;
  in.month_start = 1;
  in.accounts = {{"old", "Old", "current", true, 999999},
                 {"cur", "Current", "current", false, 100000},
                 {"sav", "Savings", "savings", false, 50000}};
  in.planned = {
      {{"salary", "Salary", 200000, std::nullopt, monthly("2025-01-25", 25, Shift::kBefore)},
       std::nullopt},
      {{"phone", "Phone", -3000, "bills", monthly("2025-01-10", 10, Shift::kNone)}, "cur"},
      {{"rent", "Rent", -80000, std::nullopt, monthly("2025-01-01", 1, Shift::kAfter)}, "cur"},
  };
  in.payments = {{"t1", "rent", *parse_date("2025-12-01"), *parse_date("2025-12-01"), -80000}};
  in.categories = {{"groceries", false, false},
                   {"bills", false, false},
                   {"pay", true, false},
                   {"gone", false, true}};
  in.amounts = {{"groceries", "2025-12", 31000, false},
                {"bills", "2025-11", 5000, false},
                {"pay", "2025-12", 200000, false},
                {"gone", "2025-12", 90000, false}};
  in.moves = {{"groceries", -21000, 21000, 4}};
  return in;
}

TEST(Forecast, BalancesDayByDayFromTheFixture) {
  Forecast f = forecast(fixture());
  EXPECT_EQ(f.start_balance, 150000);
  EXPECT_EQ(f.to, d("2026-01-31"));
  ASSERT_EQ(f.days.size(), 41u);
  EXPECT_EQ(f.days.front().date, d("2025-12-22"));

  // December: £12 a day of budget (£10 groceries, £2 bills) from today on.
  EXPECT_EQ(balance_on(f, "2025-12-22"), 148800);
  EXPECT_EQ(balance_on(f, "2025-12-23"), 144600);  // the late phone bill
  EXPECT_EQ(balance_on(f, "2025-12-24"), 343400);  // salary before Christmas
  EXPECT_EQ(balance_on(f, "2025-12-25"), 342200);
  EXPECT_EQ(balance_on(f, "2025-12-31"), 335000);
  // January: £10 a day of groceries and the £20 of bills in whole pence day by day.
  EXPECT_EQ(balance_on(f, "2026-01-01"), 333936);
  EXPECT_EQ(balance_on(f, "2026-01-02"), 252871);  // rent after New Year's Day
  EXPECT_EQ(balance_on(f, "2026-01-31"), 419000);

  ASSERT_EQ(f.month_ends.size(), 2u);
  EXPECT_EQ(f.month_ends[0].month, "2025-12");
  EXPECT_EQ(f.month_ends[0].balance, 335000);
  EXPECT_EQ(f.month_ends[1].month, "2026-01");
  EXPECT_EQ(f.month_ends[1].balance, 419000);
  EXPECT_EQ(f.lowest_balance, 144600);
  EXPECT_EQ(f.lowest_date, d("2025-12-23"));

  // The archived account is left out; money with no account moves the main account.
  ASSERT_EQ(f.accounts.size(), 2u);
  EXPECT_EQ(f.accounts[0].id, "cur");
  EXPECT_EQ(f.accounts[0].balance, 100000);
  EXPECT_EQ(f.accounts[0].end, 369000);
  EXPECT_EQ(f.accounts[1].id, "sav");
  EXPECT_EQ(f.accounts[1].end, 50000);
}

TEST(Forecast, ListsOnlyTheExpectedPayments) {
  Forecast f = forecast(fixture());
  std::vector<std::string> listed;
  for (const auto& day : f.days) {
    for (const auto& e : day.items) {
      listed.push_back(format_date(date_of(day.date)) + " " + e.name + " " + e.kind + " " +
                       std::to_string(e.amount));
    }
  }
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "2025-12-23 Phone late -3000",
                        "2025-12-24 Salary planned 200000",
                        "2026-01-02 Rent planned -80000",
                        "2026-01-10 Phone planned -3000",
                        "2026-01-23 Salary planned 200000",
                    }));
}

TEST(Forecast, OneMonthEndsWithTheCurrentBudgetMonth) {
  ForecastInput in = fixture();
  in.months = 1;
  in.month_start = 25;  // the budget month runs from 25 November to 24 December
  Forecast f = forecast(in);
  EXPECT_EQ(f.to, d("2025-12-24"));
  ASSERT_EQ(f.month_ends.size(), 1u);
  EXPECT_EQ(f.month_ends[0].month, "2025-11");
  EXPECT_EQ(f.days.size(), 3u);
}

TEST(Forecast, AnOverspentCategorySpreadsNothing) {
  ForecastInput in = fixture();
  in.months = 1;
  in.moves = {{"groceries", -40000, 40000, 9}, {"bills", -9000, 9000, 2}};
  Forecast f = forecast(in);
  // Only the planned payments move the balance: phone, salary.
  EXPECT_EQ(balance_on(f, "2025-12-31"), 150000 - 3000 + 200000);
}

TEST(Forecast, WithoutAccountsTheTotalsStillMove) {
  ForecastInput in = fixture();
  in.accounts.clear();
  Forecast f = forecast(in);
  EXPECT_TRUE(f.accounts.empty());
  EXPECT_EQ(f.days.back().balance, 419000 - 150000);
}

}  // namespace
}  // namespace tarvel
