/*
 * Turns stored plan rows into the values the due engine works on, dropping a record whose schedule
 * can't be read and a payment whose own date can't be.
 */
#include "budget/plan/due_records.h"

namespace tarvel {

std::vector<PlanItem> plan_items(const std::vector<PlannedRecord>& records) {
  std::vector<PlanItem> out;
  out.reserve(records.size());
  for (const auto& r : records) {
    auto s = schedule_from_json(r.schedule, nullptr);
    if (!s) continue;
    out.push_back({r.id, r.name, r.amount, r.category_id, *s, r.active});
  }
  return out;
}

std::vector<PlanPayment> plan_payments(const std::vector<LinkedPayment>& linked) {
  std::vector<PlanPayment> out;
  out.reserve(linked.size());
  for (const auto& l : linked) {
    auto date = parse_date(l.date);
    if (!date) continue;
    std::optional<Date> due;
    // A missing or unreadable planned date only leaves `due` empty; the payment is still kept.
    if (l.planned_date) due = parse_date(*l.planned_date);
    out.push_back({l.transaction_id, l.planned_id, *date, due, l.amount});
  }
  return out;
}

}  // namespace tarvel
