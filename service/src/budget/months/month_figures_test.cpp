// The month engine: amounts that carry on, spending and income lines, totals, suggestions.
#include "budget/months/month_figures.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

const MonthCategory kFood{"food", false, false};
const MonthCategory kRent{"rent", false, false};
const MonthCategory kPay{"pay", true, false};
const MonthCategory kOld{"old", false, true};

MonthPlan plan_of(std::map<std::string, CategoryPlan> categories) {
  MonthPlan p;
  p.categories = std::move(categories);
  return p;
}

struct CarryCase {
  const char* month;
  std::int64_t budgeted;
  bool from_plan;
  bool by_ai;
};

TEST(MonthAmounts, AnAmountCarriesOnUntilAnotherIsSet) {
  // Out of order on purpose: the latest month at or before the shown one wins, not the last row.
  std::vector<AmountSet> amounts = {{"food", "2025-03", 30000, true},
                                    {"food", "2025-01", 10000, false},
                                    {"food", "2025-06", 0, false}};
  MonthPlan plan = plan_of({{"food", {4500, 0}}});
  const CarryCase cases[] = {
      {"2024-12", 4500, true, false},    // before any amount: what the plan expects
      {"2025-01", 10000, false, false},  // set this month
      {"2025-02", 10000, false, false},  // carried on
      {"2025-03", 30000, false, true},   // replaced, by the AI
      {"2025-05", 30000, false, true},   // carried on with who set it
      {"2025-06", 0, false, false},      // a 0 set is an amount, not "not set"
      {"2026-01", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    auto lines = month_amounts(c.month, {kFood, kRent}, amounts, plan);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category_id, "food");
    EXPECT_EQ(lines[0].budgeted, c.budgeted);
    EXPECT_EQ(lines[0].from_plan, c.from_plan);
    EXPECT_EQ(lines[0].by_ai, c.by_ai);
    // Rent has neither an amount nor a plan.
    EXPECT_EQ(lines[1].budgeted, 0);
    EXPECT_TRUE(lines[1].from_plan);
  }
}

TEST(MonthFigures, LinesAndTotalsFromSpendingIncomeRefundsAndThePlan) {
  std::vector<AmountSet> amounts = {
      {"food", "2025-01", 40000, false},
      {"rent", "2025-01", 90000, false},
      {"pay", "2025-01", 250000, false},
      {"old", "2025-01", 5000, false},
  };
  std::vector<CategoryMoves> moves = {
      // Food: 350.00 out, a 20.00 refund back.
      {"food", -33000, 35000, 4},
      // Rent not paid yet; the plan still expects it.
      // Pay: received, less a 10.00 correction.
      {"pay", 249000, 1000, 2},
      // Money out and in without a category: only the money out is "not in a category".
      {"", -2500, 4000, 3},
  };
  MonthPlan plan = plan_of({{"rent", {90000, 90000}}, {"pay", {0, 0, 250000, 0}}});
  plan.uncategorised_left_out = 1200;
  MonthFigures f = month_figures("2025-02", {kFood, kRent, kPay, kOld}, amounts, moves, plan);

  struct LineCase {
    const char* id;
    std::int64_t budgeted, spent, planned_left, left;
    const char* status;
  };
  const LineCase lines[] = {
      {"food", 40000, 33000, 0, 7000, "ok"},
      {"rent", 90000, 0, 90000, 0, "ok"},
      {"pay", 250000, 249000, 0, 1000, "ok"},
      {"old", 5000, 0, 0, 5000, "ok"},
  };
  ASSERT_EQ(f.lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(lines[i].id);
    EXPECT_EQ(f.lines[i].category_id, lines[i].id);
    EXPECT_EQ(f.lines[i].budgeted, lines[i].budgeted);
    EXPECT_EQ(f.lines[i].spent, lines[i].spent);
    EXPECT_EQ(f.lines[i].planned_left, lines[i].planned_left);
    EXPECT_EQ(f.lines[i].left, lines[i].left);
    EXPECT_EQ(f.lines[i].status, lines[i].status);
    EXPECT_FALSE(f.lines[i].from_plan);
  }
  // The archived category moved nothing, so it is in no total.
  EXPECT_EQ(f.totals.budgeted, 130000);
  EXPECT_EQ(f.totals.spent, 33000);
  EXPECT_EQ(f.totals.planned_left, 91200);
  EXPECT_EQ(f.totals.income_budgeted, 250000);
  EXPECT_EQ(f.totals.income_received, 249000);
  EXPECT_EQ(f.totals.income_planned_left, 0);
  EXPECT_EQ(f.totals.uncategorised_out, 4000);
}

TEST(MonthFigures, StatusAndArchivedCategoriesWithSpending) {
  struct Case {
    std::int64_t budgeted, net;
    std::int64_t planned_left;
    std::int64_t left;
    const char* status;
  };
  const Case cases[] = {
      {10000, -9000, 0, 1000, "ok"},      // exactly 90% used: not yet near
      {10000, -9001, 0, 999, "near"},     // more than 90%
      {10000, -5000, 4500, 500, "near"},  // what is still planned counts as used
      {10000, -10000, 0, 0, "ok"},        // all used and no more
      {10000, -10001, 0, -1, "over"},    {0, -1, 0, -1, "over"}, {0, 0, 0, 0, "ok"},
      {10000, 2000, 0, 12000, "ok"},  // more refunded than spent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.budgeted) + " / " + std::to_string(c.net));
    MonthPlan plan = plan_of({{"old", {0, c.planned_left}}});
    MonthFigures f = month_figures("2025-02", {kOld}, {{"old", "2025-01", c.budgeted, false}},
                                   {{"old", c.net, c.net < 0 ? -c.net : 0, 1}}, plan);
    EXPECT_EQ(f.lines[0].left, c.left);
    EXPECT_EQ(f.lines[0].status, c.status);
    // Archived but with spending: shown, so in the totals.
    bool shown = c.net != 0;
    EXPECT_EQ(f.totals.budgeted, shown ? c.budgeted : 0);
    EXPECT_EQ(f.totals.spent, -c.net);
  }
}

TEST(Suggestions, HistoryIsTheThreeCompleteMonthsBeforeTheShownOrCurrentMonth) {
  using V = std::vector<std::string>;
  EXPECT_EQ(suggestion_history("2025-06", "2025-06"), (V{"2025-03", "2025-04", "2025-05"}));
  EXPECT_EQ(suggestion_history("2025-09", "2025-06"), (V{"2025-03", "2025-04", "2025-05"}));
  EXPECT_EQ(suggestion_history("2025-02", "2025-06"), (V{"2024-11", "2024-12", "2025-01"}));
}

TEST(Suggestions, AverageOfThreeMonthsFlooredAtThePlanAndRoundedUpToPounds) {
  struct Case {
    const char* name;
    MonthCategory category;
    std::vector<std::int64_t> nets;  // one per month; a 0 means nothing moved that month
    std::int64_t planned;
    bool expected;
    std::int64_t average, suggested;
  };
  const Case cases[] = {
      {"whole pounds", kFood, {-30000, -30000, -30000}, 0, true, 30000, 30000},
      {"rounded up", kFood, {-30000, -40000, -50001}, 0, true, 40000, 40100},
      {"a penny over rounds up", kFood, {-1, 0, 0}, 0, true, 0, 100},
      {"one month of three", kFood, {-900, 0, 0}, 0, true, 300, 300},
      {"the plan is the floor", kFood, {-1000, -1000, -1000}, 2550, true, 1000, 2600},
      {"the plan above a rounded average", kFood, {-9950, -9950, -9950}, 10000, true, 9950, 10000},
      {"the average above the plan", kFood, {-20000, -20000, -20000}, 10000, true, 20000, 20000},
      {"no history, a plan", kRent, {0, 0, 0}, 90000, true, 0, 90000},
      {"no history and no plan", kRent, {0, 0, 0}, 0, false, 0, 0},
      {"refunds larger than spending", kFood, {-5000, 6000, 0}, 0, true, 0, 0},
      {"income is what came in", kPay, {250000, 250000, 250001}, 0, true, 250000, 250100},
      {"archived", kOld, {-5000, -5000, -5000}, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<CategoryMoves>> history;
    for (std::int64_t net : c.nets) {
      std::vector<CategoryMoves> month;
      if (net != 0) month.push_back({c.category.id, net, net < 0 ? -net : 0, 1});
      // Another category's spending never leaks into this one.
      month.push_back({"other", -777700, 777700, 9});
      history.push_back(month);
    }
    CategoryPlan expects;
    (c.category.income ? expects.expected_in : expects.expected_out) = c.planned;
    MonthPlan plan = plan_of({{c.category.id, expects}});
    auto current =
        month_amounts("2025-04", {c.category}, {{c.category.id, "2025-01", 1234, false}}, plan);
    auto out = suggest_amounts({c.category}, current, history, plan);
    if (!c.expected) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].category_id, c.category.id);
    EXPECT_EQ(out[0].current, 1234);
    EXPECT_EQ(out[0].average, c.average);
    EXPECT_EQ(out[0].planned, c.planned);
    EXPECT_EQ(out[0].suggested, c.suggested);
  }
}

TEST(Suggestions, AYoungBudgetAveragesOnlyTheMonthsItHasHistoryFor) {
  struct Case {
    const char* name;
    std::vector<std::vector<CategoryMoves>> history;
    std::int64_t average;
  };
  const std::vector<CategoryMoves> rent = {{"rent", -95000, 95000, 1}};
  const std::vector<CategoryMoves> food_only = {{"food", -1000, 1000, 1}};
  const Case cases[] = {
      {"one month old", {{}, {}, rent}, 95000},
      {"two months old, rent in the second", {{}, food_only, rent}, 47500},
      {"a quiet month inside the history counts", {rent, {}, rent}, 63333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto current = month_amounts("2025-04", {kRent}, {}, {});
    auto out = suggest_amounts({kRent}, current, c.history, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].average, c.average);
  }
}

TEST(Suggestions, TransactionsThatCancelOutStillCountAsHistory) {
  auto current = month_amounts("2025-04", {kFood}, {}, {});
  auto out = suggest_amounts({kFood}, current, {{{"food", 0, 500, 2}}, {}, {}}, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].suggested, 0);
  EXPECT_EQ(out[0].current, 0);
}

}  // namespace
}  // namespace tarvel
