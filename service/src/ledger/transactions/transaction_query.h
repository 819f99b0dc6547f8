// The transaction list's filters, as the address's query gives them, checked and turned into
// the store's filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/ledger/transactions_store.h"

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

using store::WhereClause;

// Checks the filters (dates) and answers what they ask of the store; bad values are a 400.
store::TransactionFilter transaction_filter(const TransactionFilters& filters);
// The same, as the store's parameterised condition for one budget.
WhereClause transaction_where(const std::string& budget_id, const TransactionFilters& filters);

// An amount typed in a search ("12.50", "£12", "-3.5") in pence, when the text is one.
std::optional<std::int64_t> search_amount(const std::string& text);

}  // namespace tarvel
