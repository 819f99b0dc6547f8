// The figures of one budget month, and the suggested amounts for it, from plain values: the
// categories, the amounts set for them, what moved in each, and what the plan expects.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "budget/plan/due.h"

namespace tarvel {

struct MonthCategory {
  std::string id;
  bool income = false;
  bool archived = false;
};

// An amount set for a category from a month on.
struct AmountSet {
  std::string category_id;
  std::string month;  // YYYY-MM
  std::int64_t amount = 0;
  bool by_ai = false;
};

// What moved in one category (an empty id for none) in a month, transfers left out.
struct CategoryMoves {
  std::string category_id;
  std::int64_t net = 0;        // money in less money out
  std::int64_t money_out = 0;  // money out alone, as a positive sum
  std::int64_t count = 0;      // how many transactions
};

// What the plan expects of one category in one month, as sizes (0 or more) by direction: a
// planned amount's sign is its direction, whatever the category. Money in planned against a
// spending category is income still to come, not a bill; money out planned against an income
// category is a bill.
struct CategoryPlan {
  std::int64_t expected_out = 0;  // all of the month's planned occurrences
  std::int64_t left_out = 0;      // those still to come and not yet paid
  std::int64_t expected_in = 0;
  std::int64_t left_in = 0;
};

// What the plan expects in one month. Planned items without a category count only in the totals.
struct MonthPlan {
  std::map<std::string, CategoryPlan> categories;
  std::int64_t uncategorised_left_out = 0;
  std::int64_t uncategorised_left_in = 0;
};

// The month engine's view of the plan's figures per category (plan_by_category's answer).
MonthPlan month_plan_of(const std::map<std::string, PlannedAmounts>& by_category);

struct MonthLine {
  std::string category_id;
  std::int64_t budgeted = 0;
  bool from_plan = false;  // no amount set: budgeted is what the plan expects
  bool by_ai = false;      // the amount was set by the AI's re-planning
  std::int64_t spent = 0;  // for an income category: received
  std::int64_t planned_left = 0;
  std::int64_t left = 0;  // budgeted less spent and still planned; negative when over
  std::string status;     // "over", "near" or "ok"
};

struct MonthTotals {
  std::int64_t income_budgeted = 0;
  std::int64_t income_received = 0;
  std::int64_t income_planned_left = 0;
  std::int64_t budgeted = 0;
  std::int64_t spent = 0;
  std::int64_t planned_left = 0;
  std::int64_t uncategorised_out = 0;
};

struct MonthFigures {
  std::vector<MonthLine> lines;  // one per category, in the categories' order
  MonthTotals totals;
};

// The amount each category has in `month`: the latest set at or before it, else the plan's.
// `amounts` may hold later months; they are passed over.
std::vector<MonthLine> month_amounts(const std::string& month,
                                     const std::vector<MonthCategory>& categories,
                                     const std::vector<AmountSet>& amounts, const MonthPlan& plan);

// The whole month. An archived category that moved nothing this month counts in no total, as
// it is not shown.
MonthFigures month_figures(const std::string& month, const std::vector<MonthCategory>& categories,
                           const std::vector<AmountSet>& amounts,
                           const std::vector<CategoryMoves>& moves, const MonthPlan& plan);

struct AmountSuggestion {
  std::string category_id;
  std::int64_t current = 0;
  std::int64_t average = 0;
  std::int64_t planned = 0;
  std::int64_t suggested = 0;
};

// How many complete months the suggestions average over.
inline constexpr int kSuggestionMonths = 3;

// The months whose spending the suggestions for `month` average: the three before it, or,
// for the current month or a later one, the three before the current month (the complete ones).
std::vector<std::string> suggestion_history(const std::string& month,
                                            const std::string& current_month);

// For each category that is not archived and has history or a plan: the average of what moved
// in it over `history` (one entry per month, oldest first; the leading months in which nothing
// at all moved are before the budget's history and not counted), never less than the plan
// expects this month, rounded up to whole pounds. `current` is the month's amount now, from
// month_amounts.
std::vector<AmountSuggestion> suggest_amounts(
    const std::vector<MonthCategory>& categories, const std::vector<MonthLine>& current,
    const std::vector<std::vector<CategoryMoves>>& history, const MonthPlan& plan);

}  // namespace tarvel
