// Re-planning overspending, as a table of cases: which moves are made, from where, and the
// month amounts they set and would put back.
#include "ai/detect/replan.h"

#include <gtest/gtest.h>

namespace tarvel::detect {
namespace {

using nlohmann::json;

// All in pence. What is left is not given here but worked out when the line is built.
struct Figures {
  std::int64_t budgeted, spent, planned_left;
};

// Groceries is fixed and may go over; Eating out (drawn on first) and Fun are flexible; Bills is
// protected; Salary is income.
ReplanInput month(Figures groceries, Figures eating, Figures fun, Figures bills) {
  ReplanInput in;
  in.month = "2026-04";
  in.month_words = "April 2026";
  // The flags are, in order, income, archived, flexible and protected. Fun is listed before Eating
  // out but has the higher priority number, so moves and rows come out in different orders. Bills
  // and Salary are flexible with the lowest number, so they would be drawn on first if protection
  // or income were ignored.
  in.categories = {{"gro", "Groceries", false, false, false, false, 300},
                   {"fun", "Fun", false, false, true, false, 100},
                   {"eat", "Eating out", false, false, true, false, 40},
                   {"bil", "Bills", false, false, true, true, 10},
                   {"sal", "Salary", true, false, true, false, 10}};
  auto line = [](const std::string& id, Figures f) {
    MonthLine l;
    l.category_id = id;
    l.budgeted = f.budgeted;
    l.spent = f.spent;
    l.planned_left = f.planned_left;
    // For example 10000 budgeted, 2000 spent and 1000 still planned leave 7000 to give.
    l.left = f.budgeted - f.spent - f.planned_left;
    return l;
  };
  // Salary ends up at -250000 left, which would look like a huge overspend if income categories
  // were not skipped.
  in.lines = {line("gro", groceries), line("fun", fun), line("eat", eating), line("bil", bills),
              line("sal", {0, 250000, 0})};
  return in;
}

struct Case {
  const char* name;
  ReplanInput input;
  json moves;                                 // null: no change at all
  std::map<std::string, std::int64_t> after;  // the month's amounts once applied
  std::optional<double> confidence;
};

class Replanning : public ::testing::TestWithParam<Case> {};

TEST_P(Replanning, MovesTheShortfallFromFlexibleCategoriesInTheirOrder) {
  const Case& c = GetParam();
  auto change = replan_month(c.input);
  // A null here means that no change may come back at all, which differs from a change with an
  // empty list of moves.
  if (c.moves.is_null()) {
    EXPECT_FALSE(change) << c.name;
    return;
  }
  ASSERT_TRUE(change) << c.name;
  EXPECT_EQ(change->data["moves"], c.moves) << c.name;
  std::map<std::string, std::int64_t> after;
  for (const auto& row : change->data["after"]) {
    // Rows for May are pins of the amounts in force before, so they are kept out of the comparison
    // and must carry "user", while April's rows must carry "ai".
    if (row["month"] == "2026-04") after[row["category_id"]] = row["amount"];
    EXPECT_EQ(row["set_by"], row["month"] == "2026-04" ? "ai" : "user") << c.name;
  }
  EXPECT_EQ(after, c.after) << c.name;
  EXPECT_EQ(change->confidence, c.confidence) << c.name;
}

// In the first case groceries are 4000 over and Eating out has 7000 to give, so Fun is untouched.
// In the second the gap is 15000, and 7000 plus 5000 cover 12000, hence the lower confidence;
// Eating out stops at 3000, its 2000 spent plus 1000 planned. In the third both flexible
// categories have nothing left. In the fourth 500 from each closes a gap of 1000 exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replanning,
    ::testing::Values(
        Case{"enough flexible money: Eating out alone covers it",
             month({30000, 34000, 0}, {10000, 2000, 1000}, {5000, 0, 0}, {20000, 0, 0}),
             json::array({{{"amount", 4000}, {"from", "eat"}, {"to", "gro"}}}),
             {{"gro", 34000}, {"eat", 6000}},
             0.9},
        Case{"not enough: both flexible ones give what they can spare, Bills nothing",
             month({30000, 45000, 0}, {10000, 2000, 1000}, {5000, 0, 0}, {20000, 0, 0}),
             json::array({{{"amount", 7000}, {"from", "eat"}, {"to", "gro"}},
                          {{"amount", 5000}, {"from", "fun"}, {"to", "gro"}}}),
             {{"gro", 42000}, {"eat", 3000}, {"fun", 0}},
             0.6},
        Case{"only protected money left: nothing moves",
             month({30000, 34000, 0}, {10000, 9000, 1000}, {5000, 5000, 0}, {20000, 0, 0}),
             nullptr,
             {},
             std::nullopt},
        Case{"what the plan still expects is kept back",
             month({30000, 31000, 0}, {10000, 0, 9500}, {5000, 4000, 500}, {20000, 0, 0}),
             json::array({{{"amount", 500}, {"from", "eat"}, {"to", "gro"}},
                          {{"amount", 500}, {"from", "fun"}, {"to", "gro"}}}),
             {{"gro", 31000}, {"eat", 9500}, {"fun", 4500}},
             0.9},
        Case{"nothing over: nothing moves",
             month({30000, 20000, 0}, {10000, 2000, 0}, {5000, 0, 0}, {20000, 0, 0}),
             nullptr,
             {},
             std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Bills is 6000 over while Eating out and Fun have 15000 spare between them, so it is protection
// and not lack of money that prevents a move.
TEST(Replanning, AProtectedCategoryOverItsBudgetIsLeftToTheUser) {
  auto in = month({30000, 20000, 0}, {10000, 0, 0}, {5000, 0, 0}, {20000, 26000, 0});
  EXPECT_FALSE(replan_month(in));
}

TEST(Replanning, SaysWhatMovesAndWhy) {
  auto in = month({30000, 45000, 0}, {10000, 2000, 1000}, {5000, 0, 0}, {20000, 0, 0});
  auto change = replan_month(in);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->kind, "budget_move");
  EXPECT_EQ(change->target, "month");
  EXPECT_EQ(change->target_id, "2026-04");
  // The summary gives the amount moved, not the shortfall, and names the sources in the order they
  // were drawn on.
  EXPECT_EQ(change->data["summary"], "Move £120.00 to Groceries from Eating out and Fun");
  EXPECT_EQ(change->data["reason"],
            "Groceries is £150.00 over its budget for April 2026. Only £120.00 could be found in "
            "flexible categories without going below what they have spent and still plan to.");
  // The full shortfall is recorded even though 12000 was found; a later refusal is compared with
  // shortfalls, not with amounts moved.
  EXPECT_EQ(change->data["shortfalls"], (json{{"gro", 15000}}));
}

TEST(Replanning, BeforeHoldsTheRowsToPutBackAndTheNextMonthIsPinned) {
  auto in = month({30000, 34000, 0}, {10000, 2000, 1000}, {5000, 0, 0}, {20000, 0, 0});
  // Having a stored row for one category and none for the other shows both forms of before: the
  // old amount with its author, and a null amount for a row to be removed.
  in.this_month = {{"gro", {30000, "user"}}};  // Eating out's 10000 carries on from March
  auto change = replan_month(in);
  ASSERT_TRUE(change);
  json before = change->data["before"], after = change->data["after"];
  EXPECT_EQ(
      before,
      json::array(
          {{{"category_id", "gro"}, {"month", "2026-04"}, {"amount", 30000}, {"set_by", "user"}},
           {{"category_id", "gro"}, {"month", "2026-05"}, {"amount", nullptr}, {"set_by", "user"}},
           {{"category_id", "eat"}, {"month", "2026-04"}, {"amount", nullptr}, {"set_by", "user"}},
           {{"category_id", "eat"},
            {"month", "2026-05"},
            {"amount", nullptr},
            {"set_by", "user"}}}));
  // May keeps the amounts in force before the move.
  EXPECT_EQ(after[1]["amount"], 30000);
  // The rows go category by category, April then May, so the odd indexes are the May pins:
  // groceries at 1 and Eating out at 3.
  EXPECT_EQ(after[3]["amount"], 10000);
}

// Groceries are 4000 over. A refusal at the same figure keeps the offer away, while one made at
// 3000 no longer covers the larger gap.
TEST(Replanning, ACoverTheUserTurnedDownIsOfferedAgainOnlyWhenItGrows) {
  auto in = month({30000, 34000, 0}, {10000, 2000, 1000}, {5000, 0, 0}, {20000, 0, 0});
  in.declined = {{"gro", 4000}};
  EXPECT_FALSE(replan_month(in));
  in.declined = {{"gro", 3000}};
  EXPECT_TRUE(replan_month(in));
}

}  // namespace
}  // namespace tarvel::detect
