#include "budget/plan/due.h"

#include <gtest/gtest.h>

#include "testing/days.h"

namespace tarvel {
namespace {

using testing::d;

PlanItem monthly(const std::string& id, std::int64_t amount, int day,
                 std::optional<std::string> category = std::nullopt) {
  PlanItem i;
  i.id = id;
  i.name = id;
  i.amount = amount;
  i.category_id = std::move(category);
  i.schedule.freq = Freq::kMonthly;
  i.schedule.start = Date{2025, 1, day};
  return i;
}

PlanPayment paid(const std::string& tx, const std::string& item, const char* date,
                 std::optional<const char*> due, std::int64_t amount) {
  PlanPayment p{tx, item, *parse_date(date), std::nullopt, amount};
  if (due) p.planned_date = parse_date(*due);
  return p;
}

TEST(DueTest, BudgetMonthsFollowTheMonthStart) {
  auto span = budget_month_span("2025-02", 1);
  EXPECT_EQ(format_date(date_of(span.from)), "2025-02-01");
  EXPECT_EQ(format_date(date_of(span.to)), "2025-02-28");
  span = budget_month_span("2025-12", 25);
  EXPECT_EQ(format_date(date_of(span.from)), "2025-12-25");
  EXPECT_EQ(format_date(date_of(span.to)), "2026-01-24");
}

TEST(DueTest, EachDueDateWithItsPaymentAndLateFlag) {
  std::vector<PlanItem> items = {monthly("rent", -95000, 1), monthly("phone", -2000, 10),
                                 monthly("salary", 250000, 28), monthly("gym", -3000, 12)};
  items[3].active = false;  // paused: no due dates
  std::vector<PlanPayment> payments = {
      paid("t1", "rent", "2025-03-02", "2025-03-01", -95000),
      // Linked by hand with its own date: it pays the nearest due date.
      paid("t2", "phone", "2025-02-11", std::nullopt, -2000),
  };
  auto list = due_list(items, payments, budget_month_span("2025-03", 1), d("2025-03-14"), 3);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(format_date(list[0].date), "2025-03-01");
  EXPECT_EQ(list[0].paid_by, "t1");
  EXPECT_FALSE(list[0].late);
  EXPECT_EQ(list[1].item_id, "phone");
  EXPECT_FALSE(list[1].paid_by);  // February's payment is not March's
  EXPECT_TRUE(list[1].late);      // 10th + 3 days < 14th
  EXPECT_EQ(list[2].item_id, "salary");
  EXPECT_FALSE(list[2].late);

  // On the last allowed day it is not late yet.
  list = due_list(items, payments, budget_month_span("2025-03", 1), d("2025-03-13"), 3);
  EXPECT_FALSE(list[1].late);
  // With no days allowed, late the day after.
  list = due_list(items, payments, budget_month_span("2025-03", 1), d("2025-03-11"), 0);
  EXPECT_TRUE(list[1].late);
}

TEST(DueTest, NextSkipsDatesAlreadyPaid) {
  PlanItem rent = monthly("rent", -95000, 1);
  EXPECT_EQ(format_date(date_of(*next_unpaid(rent, {}, d("2025-02-27")))), "2025-03-01");
  // Paid early: the next is April's.
  std::vector<PlanPayment> early = {paid("t1", "rent", "2025-02-27", "2025-03-01", -95000)};
  EXPECT_EQ(format_date(date_of(*next_unpaid(rent, early, d("2025-02-27")))), "2025-04-01");
  rent.schedule.end = Date{2025, 3, 1};
  EXPECT_FALSE(next_unpaid(rent, early, d("2025-02-27")));
  rent.schedule.end.reset();
  // A paused item's schedule goes on: its next date is still the schedule's.
  rent.active = false;
  EXPECT_EQ(format_date(date_of(*next_unpaid(rent, {}, d("2025-02-27")))), "2025-03-01");
}

TEST(DueTest, PerCategoryExpectedAndStillToCome) {
  std::vector<PlanItem> items = {monthly("rent", -95000, 1, "home"),
                                 monthly("insurance", -2000, 20, "home"),
                                 monthly("phone", -1500, 10, "bills"),
                                 monthly("salary", 250000, 28, "pay"), monthly("misc", -500, 15)};
  PlanItem weekly = monthly("food", -5000, 3, "food");
  weekly.schedule.freq = Freq::kWeekly;  // Mondays from 3 Mar: 3, 10, 17, 24, 31
  weekly.schedule.start = Date{2025, 3, 3};
  items.push_back(weekly);
  std::vector<PlanPayment> payments = {paid("t1", "rent", "2025-03-01", "2025-03-01", -95000),
                                       paid("t2", "food", "2025-03-03", "2025-03-03", -5000)};
  auto plan =
      plan_by_category(items, payments, budget_month_span("2025-03", 1), d("2025-03-12"), 3);
  EXPECT_EQ(plan["home"].expected_out, 97000);
  EXPECT_EQ(plan["home"].left_out, 2000);   // rent paid, insurance to come
  EXPECT_EQ(plan["bills"].left_out, 1500);  // 10th, two days ago: not late yet
  EXPECT_EQ(plan["pay"].left_in, 250000);
  EXPECT_EQ(plan[""].expected_out, 500);
  EXPECT_EQ(plan["food"].expected_out, 25000);
  // 3rd paid; 10th late since the 13th? not yet (12th); 17, 24, 31 to come.
  EXPECT_EQ(plan["food"].left_out, 20000);
  plan = plan_by_category(items, payments, budget_month_span("2025-03", 1), d("2025-03-14"), 3);
  EXPECT_EQ(plan["bills"].left_out, 0);  // late now: no longer counted as coming
  EXPECT_EQ(plan["food"].left_out, 15000);
}

}  // namespace
}  // namespace tarvel
