// A household's ten years in one budget, written straight into the database: 10 accounts, 300
// categories in 20 groups, 12 planned items and their payments, a million transactions from
// statements and typing, transfers between the accounts, learned rules, the months' amounts and
// the AI's log of what it did and proposes. The budget itself (and the person who owns it) is
// made through the service first, so sign-in and membership are the service's own.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.h"

namespace tarvel::bench {

struct MillionBudget {
  std::int64_t transactions = 0;
  std::int64_t changes = 0;
  // Ids the page calls ask about.
  std::string account_id;
  std::string category_id;  // a busy expense category
  std::string transaction_id;
};

// Fills the budget `budget_id` (already in the database) with `transactions` transactions.
MillionBudget make_million_budget(Db& db, const std::string& budget_id, std::int64_t transactions);

}  // namespace tarvel::bench
