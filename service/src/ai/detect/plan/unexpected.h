// Unplanned spending: a payment out at or above the budget's threshold that the plan did not
// expect.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ai/detect/detect_types.h"

namespace tarvel::detect {

// Older payments (a statement of last year, imported today) are history, not news.
inline constexpr int kUnexpectedRecentDays = 45;

struct UnexpectedInput {
  Day today;
  std::int64_t threshold = 0;  // pence; the budget's unexpected_pence
  std::vector<Payment> fresh;  // the transactions just stored
  std::vector<KnownItem> plan;
  // Transactions to leave alone: already pointed out, or just found to be a transfer.
  std::set<std::string> skip;
};

// One change of kind "unexpected" per such payment, about the transaction, with no certainty;
// `data.key` is the transaction's id.
std::vector<DetectedChange> find_unexpected(const UnexpectedInput& input);

}  // namespace tarvel::detect
