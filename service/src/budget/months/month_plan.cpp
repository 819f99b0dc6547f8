/*
 * Loads a budget's planned items and linked payments, then has plan_by_category and month_plan_of
 * turn them into the month's expected amounts.
 */
#include "budget/months/month_plan.h"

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
  // The payment window is wider than the month by twice kPlanReachDays on each side, so payments
  // dated outside the month are passed on too.
  const days reach{kPlanReachDays + kPlanReachDays};
  auto payments =
      plan_payments(linked_payments(db, budget_id, format_date(date_of(span.from - reach)),
                                    format_date(date_of(span.to + reach))));
  int late_days = plan_settings(db, budget_id).late_days;
  // If today cannot be parsed, the month is judged as on its first day.
  Day now = day_or(today, span.from);
  return month_plan_of(plan_by_category(items, payments, span, now, late_days));
}

}  // namespace tarvel
