// The SQL of budget months: the amounts set for categories, and what was spent in a stretch of
// days by category.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel {

struct StoredAmount {
  std::string category_id;
  std::string month;  // YYYY-MM, the month from which the amount holds
  std::int64_t amount = 0;
  std::string set_by;  // "user" or "ai"
};

// For each category of the budget, the amount set for the latest month up to `month`: the one
// that holds in `month`.
std::vector<StoredAmount> load_amounts_in_force(Db& db, const std::string& budget_id,
                                                const std::string& month);
// Sets (or replaces) the category's amount for the month.
void save_amount(Db& db, const std::string& budget_id, const StoredAmount& amount);

// What moved in one category (an empty id for none) in a stretch of days, transfers left out.
struct CategoryTotal {
  std::string category_id;
  std::int64_t net = 0;        // the sum of the amounts: money in less money out
  std::int64_t money_out = 0;  // the money out alone, as a positive sum
  std::int64_t count = 0;      // how many transactions
};

// The totals of the days from `from` to `to` (both included).
std::vector<CategoryTotal> load_category_totals(Db& db, const std::string& budget_id,
                                                const std::string& from, const std::string& to);

// The day of the month on which the budget's months start.
int load_month_start(Db& db, const std::string& budget_id);

}  // namespace tarvel
