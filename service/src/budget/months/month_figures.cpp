#include "budget/months/month_figures.h"

#include <algorithm>
#include <unordered_map>

#include "budget/months/month_keys.h"

namespace tarvel {

namespace {

const CategoryPlan& plan_of(const MonthPlan& plan, const std::string& id) {
  static const CategoryPlan none;
  auto it = plan.categories.find(id);
  return it == plan.categories.end() ? none : it->second;
}

// What the plan expects of the category in its own direction: money out for spending, money
// in for income.
std::int64_t expected_of(const MonthPlan& plan, const MonthCategory& c) {
  const CategoryPlan& p = plan_of(plan, c.id);
  return c.income ? p.expected_in : p.expected_out;
}

// Close to its budget: more than 90% of it used or planned, but not all of it.
std::string status_of(const MonthLine& line, bool income) {
  if (income) return "ok";
  if (line.left < 0) return "over";
  std::int64_t used = line.spent + line.planned_left;
  if (line.budgeted > 0 && used * 10 > line.budgeted * 9 && used < line.budgeted) return "near";
  return "ok";
}

}  // namespace

std::vector<MonthLine> month_amounts(const std::string& month,
                                     const std::vector<MonthCategory>& categories,
                                     const std::vector<AmountSet>& amounts, const MonthPlan& plan) {
  // The latest amount set at or before the month, per category.
  std::unordered_map<std::string, const AmountSet*> latest;
  latest.reserve(categories.size());
  for (const auto& a : amounts) {
    if (a.month > month) continue;
    auto& slot = latest[a.category_id];
    if (!slot || a.month >= slot->month) slot = &a;
  }
  std::vector<MonthLine> lines;
  lines.reserve(categories.size());
  for (const auto& c : categories) {
    MonthLine line;
    line.category_id = c.id;
    auto it = latest.find(c.id);
    if (it != latest.end()) {
      line.budgeted = it->second->amount;
      line.by_ai = it->second->by_ai;
    } else {
      line.budgeted = expected_of(plan, c);
      line.from_plan = true;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

MonthFigures month_figures(const std::string& month, const std::vector<MonthCategory>& categories,
                           const std::vector<AmountSet>& amounts,
                           const std::vector<CategoryMoves>& moves, const MonthPlan& plan) {
  MonthFigures out;
  out.lines = month_amounts(month, categories, amounts, plan);
  std::unordered_map<std::string, const CategoryMoves*> by_category;
  by_category.reserve(moves.size());
  for (const auto& m : moves) {
    if (m.category_id.empty()) {
      out.totals.uncategorised_out += m.money_out;
    } else {
      by_category[m.category_id] = &m;
    }
  }
  MonthTotals& t = out.totals;
  t.planned_left += plan.uncategorised_left_out;
  t.income_planned_left += plan.uncategorised_left_in;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const MonthCategory& c = categories[i];
    MonthLine& line = out.lines[i];
    auto it = by_category.find(c.id);
    std::int64_t net = it == by_category.end() ? 0 : it->second->net;
    // Spending is money out, less any refunds; income is money in.
    line.spent = c.income ? net : -net;
    const CategoryPlan& planned = plan_of(plan, c.id);
    line.planned_left = c.income ? planned.left_in : planned.left_out;
    line.left = line.budgeted - line.spent - line.planned_left;
    line.status = status_of(line, c.income);
    if (c.archived && line.spent == 0) continue;
    if (c.income) {
      t.income_budgeted += line.budgeted;
      t.income_received += line.spent;
      t.income_planned_left += line.planned_left;
      t.planned_left += planned.left_out;
    } else {
      t.budgeted += line.budgeted;
      t.spent += line.spent;
      t.planned_left += line.planned_left;
      t.income_planned_left += planned.left_in;
    }
  }
  return out;
}

MonthPlan month_plan_of(const std::map<std::string, PlannedAmounts>& by_category) {
  MonthPlan plan;
  for (const auto& [category, a] : by_category) {
    // Items without a category count in the totals only, money in and out apart.
    if (category.empty()) {
      plan.uncategorised_left_out = a.left_out;
      plan.uncategorised_left_in = a.left_in;
      continue;
    }
    plan.categories[category] = {a.expected_out, a.left_out, a.expected_in, a.left_in};
  }
  return plan;
}

std::vector<std::string> suggestion_history(const std::string& month,
                                            const std::string& current_month) {
  const std::string& last = std::min(month, current_month);
  std::vector<std::string> months;
  for (int back = kSuggestionMonths; back >= 1; --back) months.push_back(shift_month(last, -back));
  return months;
}

std::vector<AmountSuggestion> suggest_amounts(
    const std::vector<MonthCategory>& categories, const std::vector<MonthLine>& current,
    const std::vector<std::vector<CategoryMoves>>& history, const MonthPlan& plan) {
  struct Sum {
    std::int64_t total = 0;
    bool seen = false;
  };
  std::unordered_map<std::string, Sum> sums;
  for (const auto& month : history) {
    for (const auto& m : month) {
      if (m.category_id.empty() || m.count == 0) continue;
      Sum& s = sums[m.category_id];
      s.total += m.net;
      s.seen = true;
    }
  }
  // Months before the budget's first transaction are no history of it: a budget one month old
  // has one month to average.
  std::size_t first = 0;
  auto moved = [](const std::vector<CategoryMoves>& month) {
    return std::any_of(month.begin(), month.end(), [](const auto& m) { return m.count > 0; });
  };
  while (first < history.size() && !moved(history[first])) ++first;
  const auto months = static_cast<std::int64_t>(std::max<std::size_t>(history.size() - first, 1));
  std::vector<AmountSuggestion> out;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const MonthCategory& c = categories[i];
    if (c.archived) continue;
    auto it = sums.find(c.id);
    bool seen = it != sums.end() && it->second.seen;
    std::int64_t planned = expected_of(plan, c);
    if (!seen && planned == 0) continue;
    // Refunds larger than the spending leave nothing to budget for, not a negative amount.
    std::int64_t total =
        seen ? std::max<std::int64_t>(0, c.income ? it->second.total : -it->second.total) : 0;
    AmountSuggestion s;
    s.category_id = c.id;
    s.current = current[i].budgeted;
    s.average = (total + months / 2) / months;
    s.planned = planned;
    // Rounded up to whole pounds from the exact average, or from the plan where that is more.
    std::int64_t floor_total = std::max(total, planned * months);
    std::int64_t per_pound = 100 * months;
    s.suggested = (floor_total + per_pound - 1) / per_pound * 100;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tarvel
