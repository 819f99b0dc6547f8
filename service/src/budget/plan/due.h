// The plan's due dates in a span of days: which are paid, which are late, what is still to come,
// and the plan's figures per category for the month engine. Plain values in and out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "budget/plan/schedule.h"

namespace tarvel {

struct PlanItem {
  std::string id;
  std::string name;
  std::int64_t amount = 0;  // signed pence
  std::optional<std::string> category_id;
  Schedule schedule;
  bool active = true;
};

// A transaction linked to a planned item.
struct PlanPayment {
  std::string transaction_id;
  std::string planned_id;
  Date date;
  std::optional<Date> planned_date;  // the due date it paid
  std::int64_t amount = 0;
};

struct DueEntry {
  Date date;
  std::string item_id;
  std::string name;
  std::int64_t amount = 0;
  std::optional<std::string> paid_by;  // the transaction that paid it
  bool late = false;
};

// The span of days of a budget month ("YYYY-MM") whose months start on `month_start`.
struct DaySpan {
  Day from;
  Day to;
};
DaySpan budget_month_span(const std::string& month, int month_start);

// Whether an unpaid due date counts as late on `today`: more than `late_days` days after it.
bool is_late(Day due, Day today, int late_days);

// The due dates of the active items in [from, to], in date order (then name), each with the
// payment that paid it. A payment pays the due date it names; one that names none of the item's
// due dates pays the nearest unpaid one within a few days. `payments` should cover the span and
// a week either side.
std::vector<DueEntry> due_list(const std::vector<PlanItem>& items,
                               const std::vector<PlanPayment>& payments, DaySpan span, Day today,
                               int late_days);

// The first due date on or after `today` that no payment has paid, for the item's `next`; a
// paused item's schedule goes on, so it has one too.
std::optional<Day> next_unpaid(const PlanItem& item, const std::vector<PlanPayment>& payments,
                               Day today);

// The plan's figures for one category (the empty key: items without one), as sizes (pence, 0
// or more) by direction: an amount's sign says which way it moves, whatever its category.
struct PlannedAmounts {
  // Every due date of the span; one already paid counts in the span its payment landed in, so
  // a payday the bank moved into the month before counts there, as the money does.
  std::int64_t expected_out = 0;
  std::int64_t expected_in = 0;
  // Due dates in the span not yet paid and still to come or not yet late.
  std::int64_t left_out = 0;
  std::int64_t left_in = 0;
};
std::map<std::string, PlannedAmounts> plan_by_category(const std::vector<PlanItem>& items,
                                                       const std::vector<PlanPayment>& payments,
                                                       DaySpan span, Day today, int late_days);

// How far before and after a span payments may pay its due dates, and due dates its payments:
// callers pass the payments of the span widened by this.
inline constexpr int kPlanReachDays = 31;

}  // namespace tarvel
