#include "budget/months/month_plan.h"

#include <cstdlib>

#include "budget/plan/due_records.h"
#include "store/budget/plan_store.h"

namespace tarvel {

namespace {

using std::chrono::days;

Day day_or(const std::string& text, Day fallback) {
  auto d = parse_date(text);
  return d ? day_of(*d) : fallback;
}

}  // namespace

MonthPlan plan_for_month(Db& db, const std::string& budget_id, const MonthRange& range,
                         const std::string& today) {
  Day from = day_or(range.from, Day{});
  DaySpan span{from, day_or(range.to, from)};
  auto items = plan_items(load_planned_items(db, budget_id));
  auto payments =
      plan_payments(linked_payments(db, budget_id, format_date(date_of(span.from - days{7})),
                                    format_date(date_of(span.to + days{7}))));
  int late_days = plan_settings(db, budget_id).late_days;
  Day now = day_or(today, span.from);

  MonthPlan plan;
  // The month engine reads what a category expects as a size; its kind says which way.
  for (const auto& [category, amounts] : plan_by_category(items, payments, span, now, late_days)) {
    if (category.empty()) continue;
    plan.categories[category] = {std::llabs(amounts.expected), std::llabs(amounts.left)};
  }
  // Items without a category count in the totals only, money in and out apart.
  std::vector<PlanItem> loose_in, loose_out;
  for (const auto& item : items) {
    if (item.category_id) continue;
    (item.amount > 0 ? loose_in : loose_out).push_back(item);
  }
  auto left = [&](const std::vector<PlanItem>& some) {
    auto by = plan_by_category(some, payments, span, now, late_days);
    return by.empty() ? std::int64_t{0} : std::llabs(by.begin()->second.left);
  };
  plan.uncategorised_left_in = left(loose_in);
  plan.uncategorised_left_out = left(loose_out);
  return plan;
}

}  // namespace tarvel
