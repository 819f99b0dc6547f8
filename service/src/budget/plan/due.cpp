/*
 * Matches the due dates of planned items with the payments that paid them. From that it builds the
 * dated list, the next unpaid date and the figures per category. All three rest on paid_by, which
 * looks at one item and just the due dates it is given, so the range a caller chooses decides what
 * a payment can pay. Nothing is kept between calls, and today is passed in.
 */
#include "budget/plan/due.h"

#include <algorithm>
#include <cstdlib>

#include "budget/plan/matching.h"

namespace tarvel {

namespace {

using std::chrono::days;

// For each due date, the transaction that paid it.
std::vector<std::optional<std::string>> paid_by(const PlanItem& item, const std::vector<Day>& dues,
                                                const std::vector<PlanPayment>& payments) {
  std::vector<std::optional<std::string>> paid(dues.size());
  // Payments that name a due date are placed first; the rest wait here, so that they can't take a
  // date another payment names.
  std::vector<const PlanPayment*> loose;
  for (const auto& p : payments) {
    if (p.planned_id != item.id) continue;
    bool placed = false;
    if (p.planned_date) {
      // The binary search relies on the due dates being in ascending order.
      auto it = std::lower_bound(dues.begin(), dues.end(), day_of(*p.planned_date));
      if (it != dues.end() && *it == day_of(*p.planned_date)) {
        auto& slot = paid[static_cast<std::size_t>(it - dues.begin())];
        // A second payment naming the same date doesn't replace the first; it joins the loose ones
        // and may pay a neighbouring date.
        if (!slot) {
          slot = p.transaction_id;
          placed = true;
        }
      }
    }
    if (!placed) loose.push_back(&p);
  }
  for (const auto* p : loose) {
    Day around = day_of(p->planned_date.value_or(p->date));
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < dues.size(); ++i) {
      auto apart = std::llabs((dues[i] - around).count());
      if (paid[i] || apart > kMatchWindowDays) continue;
      // The strict comparison keeps the earlier date on a tie: a payment on the 11th between free
      // dates on the 10th and 12th pays the 10th.
      if (!best || apart < std::llabs((dues[*best] - around).count())) best = i;
    }
    if (best) paid[*best] = p->transaction_id;
  }
  return paid;
}

}  // namespace

DaySpan budget_month_span(const std::string& month, int month_start) {
  auto first = parse_date(month + "-01");
  // A key that can't be parsed falls back to January 1970 instead of failing.
  if (!first) first = Date{1970, 1, 1};
  int next_year = first->year + (first->month == 12 ? 1 : 0);
  int next_month = first->month == 12 ? 1 : first->month + 1;
  // The span ends the day before the next month starts: 2025-12 with day 25 runs from 2025-12-25
  // to 2026-01-24.
  return {month_day(first->year, first->month, month_start),
          month_day(next_year, next_month, month_start) - days{1}};
}

// With late_days 3, something due on the 10th is not late on the 13th but is on the 14th.
bool is_late(Day due, Day today, int late_days) { return today > due + days{late_days}; }

std::vector<DueEntry> due_list(const std::vector<PlanItem>& items,
                               const std::vector<PlanPayment>& payments, DaySpan span, Day today,
                               int late_days) {
  std::vector<DueEntry> out;
  for (const auto& item : items) {
    if (!item.active) continue;
    auto dues = due_dates(item.schedule, span.from, span.to);
    auto paid = paid_by(item, dues, payments);
    for (std::size_t i = 0; i < dues.size(); ++i) {
      out.push_back({date_of(dues[i]), item.id, item.name, item.amount, paid[i],
                     !paid[i] && is_late(dues[i], today, late_days)});
    }
  }
  // Entries with the same date and name keep the order of the items.
  std::stable_sort(out.begin(), out.end(), [](const DueEntry& a, const DueEntry& b) {
    if (day_of(a.date) != day_of(b.date)) return day_of(a.date) < day_of(b.date);
    return a.name < b.name;
  });
  return out;
}

std::optional<Day> next_unpaid(const PlanItem& item, const std::vector<PlanPayment>& payments,
                               Day today) {
  Day from = today;
  // A few payments made early may cover the next dates; look a little further each time.
  for (int round = 0; round < 8; ++round) {
    auto first = next_due(item.schedule, from);
    if (!first) return std::nullopt;
    // The range starts at a date just found to be due, so the list isn't empty and back() below is
    // valid.
    auto dues = due_dates(item.schedule, *first, *first + days{400});
    auto paid = paid_by(item, dues, payments);
    for (std::size_t i = 0; i < dues.size(); ++i) {
      if (!paid[i]) return dues[i];
    }
    // Every date so far is paid, so the next round starts the day after the last one. After eight
    // such rounds the search gives up.
    from = dues.back() + days{1};
  }
  return std::nullopt;
}

std::map<std::string, PlannedAmounts> plan_by_category(const std::vector<PlanItem>& items,
                                                       const std::vector<PlanPayment>& payments,
                                                       DaySpan span, Day today, int late_days) {
  std::map<std::string, Day> paid_on;
  // Indexing every payment, whichever item it belongs to, means the at() below finds any id that
  // paid_by returns.
  for (const auto& p : payments) paid_on[p.transaction_id] = day_of(p.date);
  auto in_span = [&](Day d) { return d >= span.from && d <= span.to; };
  std::map<std::string, PlannedAmounts> out;
  for (const auto& item : items) {
    if (!item.active || item.amount == 0) continue;
    // The wider range catches due dates outside the span that were paid inside it, and the
    // reverse.
    auto dues =
        due_dates(item.schedule, span.from - days{kPlanReachDays}, span.to + days{kPlanReachDays});
    if (dues.empty()) continue;
    auto paid = paid_by(item, dues, payments);
    const bool in = item.amount > 0;
    const std::int64_t size = std::llabs(item.amount);
    for (std::size_t i = 0; i < dues.size(); ++i) {
      // A salary due on 1 April but paid on 31 March counts in March and no longer in April; an
      // unpaid one counts on its due date.
      Day counted = paid[i] ? paid_on.at(*paid[i]) : dues[i];
      if (!in_span(counted)) continue;
      auto& plan = out[item.category_id.value_or("")];
      (in ? plan.expected_in : plan.expected_out) += size;
      // An unpaid date that has become late stays in the expected figure but is no longer counted
      // as still to come.
      if (!paid[i] && !is_late(dues[i], today, late_days)) {
        (in ? plan.left_in : plan.left_out) += size;
      }
    }
  }
  return out;
}

}  // namespace tarvel
