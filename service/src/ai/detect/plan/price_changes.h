// Price changes: a planned item whose payments came in beyond its allowed difference two times
// running, at about the same new amount, proposed at that amount.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ai/detect/detect_types.h"

namespace tarvel::detect {

struct PriceInput {
  Day today;
  std::vector<KnownItem> items;
  // The budget's transactions of the last year or so: those paying the items and those the
  // items' statement words name.
  std::vector<Payment> history;
  std::set<std::string> known_keys;  // keys of price-change changes already made
};

// One change of kind "planned_update" per item, about the item: `data.before.amount` and
// `data.after.amount`, `data.payments` the two payments, `data.key` "{item id}:{new amount}".
std::vector<DetectedChange> find_price_changes(const PriceInput& input);

}  // namespace tarvel::detect
