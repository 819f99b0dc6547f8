// The transaction list's filters turned into one parameterised WHERE clause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel {

struct TransactionFilters {
  std::string account;
  std::string category;  // an id, "none" (uncategorised) or "transfers"
  std::string q;         // words matched against payee, description or amount
  std::string review;    // "duplicate", another review value, or "any"/"1"/"true" for any
  std::string from;
  std::string to;
  std::string planned;
  std::string import;
};

struct WhereClause {
  std::string sql;  // starts with "budget_id = ?"; user input only ever in `params`
  std::vector<DbValue> params;
};

// Checks the filters (dates, paging) and answers the clause; bad values are a 400.
WhereClause transaction_where(const std::string& budget_id, const TransactionFilters& filters);

// An amount typed in a search ("12.50", "£12", "-3.5") in pence, when the text is one.
std::optional<std::int64_t> search_amount(const std::string& text);

// The columns of a Transaction, in the order read_transaction expects.
inline constexpr const char* kTransactionColumns =
    "id, account_id, date, amount, payee, description, memo, category_id, cat_source, "
    "cat_confidence, review, planned_id, planned_date, transfer_id, source, import_id";

}  // namespace tarvel
