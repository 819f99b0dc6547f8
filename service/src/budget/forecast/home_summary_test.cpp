/*
 * Checks home_summary and its two text helpers on hand-made values, with no store behind them. The
 * shared fixture holds a month with a cause for each kind of alert, eight categories and four due
 * dates, and tests change their own copy where they need another case. Expected figures are traced
 * from the fixture's numbers, so a change there reaches several tests.
 */
#include "budget/forecast/home_summary.h"

#include <gtest/gtest.h>

#include "testing/days.h"

namespace tarvel {
namespace {

using testing::d;

// 5 checks that single pence are padded with a zero, -1250 that the minus goes before the pound
// sign, and 123456789 that a second comma is placed.
TEST(HomeSummary, MoneyAndDaysAsPeopleReadThem) {
  EXPECT_EQ(money_words(0), "£0.00");
  EXPECT_EQ(money_words(5), "£0.05");
  EXPECT_EQ(money_words(-1250), "-£12.50");
  EXPECT_EQ(money_words(123456789), "£1,234,567.89");
  EXPECT_EQ(day_words(d("2025-12-23")), "Tue 23 Dec");
}

// 20 December in a month from 1 to 31 December: 12 days left, today included.
HomeInput home_fixture() {
  HomeInput in;
  in.today = d("2025-12-20");
  in.month = "2025-12";
  in.span = {d("2025-12-01"), d("2025-12-31")};
  // Set by hand and not the sum of the lines below: home_summary takes the totals as given and
  // doesn't add the lines up.
  in.figures.totals.budgeted = 60000;
  in.figures.totals.spent = 30000;
  in.figures.totals.planned_left = 6000;
  for (int i = 0; i < 8; ++i) {
    MonthLine line;
    line.category_id = "c" + std::to_string(i);
    line.budgeted = 10000;
    // Spending rises with the index, so the expected top list runs in reverse order and shows that
    // sorting took place.
    line.spent = i * 1000;
    line.left = line.budgeted - line.spent;
    in.figures.lines.push_back(line);
    in.categories.push_back({line.category_id, "Cat " + std::to_string(i), false});
  }
  // Both fields are set because home_summary reads `left` as given: 10000 - 12550 is -2550, the
  // £25.50 in the alert.
  in.figures.lines[7].spent = 12550;
  in.figures.lines[7].left = -2550;
  in.categories[0].income = true;
  in.forecast.month_ends = {{"2025-12", d("2025-12-31"), -4000}};
  // Two days are below zero, and the later one is lower, to show that the alert names the first.
  in.forecast.days = {
      {d("2025-12-20"), 1000, {}}, {d("2025-12-21"), -500, {}}, {d("2025-12-22"), -900, {}}};
  // Phone is late and unpaid; Gym is past but paid, so it shows up nowhere. Salary falls on the
  // last of the ten days and Rent on the day after.
  in.due = {{*parse_date("2025-12-15"), "p1", "Phone", -3000, std::nullopt, true},
            {*parse_date("2025-12-16"), "p2", "Gym", -2000, std::string("t9"), false},
            {*parse_date("2025-12-29"), "p3", "Salary", 200000, std::nullopt, false},
            {*parse_date("2025-12-30"), "p4", "Rent", -80000, std::nullopt, false}};
  in.unexpected = {{"£180.00 at Garage was not in your plan"}};
  return in;
}

TEST(HomeSummary, TotalsAndWhatMayBeSpentADay) {
  HomeSummary s = home_summary(home_fixture());
  EXPECT_EQ(s.days_left, 12);
  EXPECT_EQ(s.totals.left, 24000);
  EXPECT_EQ(s.totals.per_day, 2000);
  EXPECT_EQ(s.end_balance, -4000);
  EXPECT_EQ(s.end_date, d("2025-12-31"));

  HomeInput over = home_fixture();
  over.figures.totals.spent = 70000;
  // 60000 - 70000 - 6000 is below zero, and the daily figure stops at 0 where a plain division
  // would go negative.
  EXPECT_EQ(home_summary(over).totals.per_day, 0);
}

TEST(HomeSummary, AlertsMostPressingFirst) {
  HomeSummary s = home_summary(home_fixture());
  ASSERT_EQ(s.alerts.size(), 4u);
  EXPECT_EQ(s.alerts[0].kind, "low");
  EXPECT_EQ(s.alerts[0].text,
            "Your balance is forecast to go below zero on Sun 21 Dec, to -£5.00.");
  EXPECT_EQ(s.alerts[0].link, "#/forecast?months=1");
  EXPECT_EQ(s.alerts[1].kind, "over");
  EXPECT_EQ(s.alerts[1].text, "Cat 7 is £25.50 over its budget of £100.00 this month.");
  EXPECT_EQ(s.alerts[1].link, "#/budget?month=2025-12");
  EXPECT_EQ(s.alerts[2].kind, "late");
  EXPECT_EQ(s.alerts[2].text, "Phone (£30.00) was due on Mon 15 Dec and hasn't been seen yet.");
  EXPECT_EQ(s.alerts[3].kind, "unexpected");
  EXPECT_EQ(s.alerts[3].link, "#/log");
}

// Cat 7 leads with 12550, then 6000 down to 2000 for Cat 2. Cat 1 comes seventh with 1000 and is
// cut; Cat 0 is income.
TEST(HomeSummary, TopSixExpenseCategoriesByMostSpent) {
  HomeSummary s = home_summary(home_fixture());
  std::vector<std::string> names;
  for (const auto& c : s.top) names.push_back(c.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Cat 7", "Cat 6", "Cat 5", "Cat 4", "Cat 3", "Cat 2"}));
}

TEST(HomeSummary, ComingUpIsTheUnpaidPlanOfTheNextTenDays) {
  HomeInput in = home_fixture();
  // Due today, the first day of the window. It goes in at the front because the result keeps the
  // due list's order and isn't sorted by date.
  in.due.insert(in.due.begin(),
                {*parse_date("2025-12-20"), "p5", "Milk", -300, std::nullopt, false});
  // Inside the window but already paid, so it must not be listed.
  in.due.push_back({*parse_date("2025-12-29"), "p6", "Paid early", -100, std::string("t1"), false});
  HomeSummary s = home_summary(in);
  // Today to the 29th: the late phone bill is an alert, the rent on the 30th is too far.
  std::vector<std::string> names;
  for (const auto& u : s.upcoming) names.push_back(u.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Milk", "Salary"}));
  EXPECT_EQ(s.upcoming[1].date, d("2025-12-29"));
  EXPECT_EQ(s.upcoming[1].amount, 200000);
}

}  // namespace
}  // namespace tarvel
