// Unplanned spending: a payment out at or above the budget's threshold that the plan did not
// expect.
#pragma once

#include <cstdint>
#include <optional>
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
  // The day the budget's first planned item was made; none while nothing is planned. A payment
  // made before there was a plan cannot have been outside it.
  std::optional<Day> plan_since;
  // Names (account names and banks) of the person's own credit cards: paying one off is money
  // moved between their own accounts, not spending.
  std::vector<std::string> own_cards;
  // Transactions to leave alone: already pointed out, or just found to be a transfer.
  std::set<std::string> skip;
};

// One change of kind "unexpected" per such payment, about the transaction, with no certainty;
// `data.key` is the transaction's id.
std::vector<DetectedChange> find_unexpected(const UnexpectedInput& input);

}  // namespace tarvel::detect
