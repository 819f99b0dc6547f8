// New regular payments: a payment seen at least three times at a steady interval and for a
// similar amount, that the plan does not hold yet, proposed as a planned item.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ai/detect/detect_types.h"

namespace tarvel::detect {

// How many times a payment must be seen, and how far back the history should reach.
inline constexpr std::size_t kRegularTimes = 3;
inline constexpr int kRegularHistoryDays = 400;
// How far the amounts may stray from the latest one and still count as similar.
inline constexpr double kSimilarAmount = 0.2;

struct RecurringInput {
  Day today;
  std::vector<Payment> history;  // the budget's transactions of the last kRegularHistoryDays
  std::vector<KnownItem> plan;
  std::set<std::string> known_keys;  // keys of new-payment changes already made
};

// One change of kind "planned_new" per regular payment found: `data.after` is the planned
// item to add (name, amount, schedule, category_id, account_id, match, tolerance_pct, active),
// `data.payments` the transactions seen, `data.key` "{out|in}:{payee words}". The target id is
// left for the recorder to fill with the new item's id.
std::vector<DetectedChange> find_regular_payments(const RecurringInput& input);

}  // namespace tarvel::detect
