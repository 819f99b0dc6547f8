// A budget's transactions as stored: the filtered list and its totals, one transaction with its
// transfer side and change history, adding, changing and deleting, and the export's rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

struct TransactionRecord {
  std::string id;
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::string memo;
  std::optional<std::string> category_id;
  std::string cat_source;
  std::optional<double> cat_confidence;
  std::string review;
  std::optional<std::string> planned_id;
  std::optional<std::string> planned_date;
  std::optional<std::string> transfer_id;
  std::string source;
  std::optional<std::string> import_id;
};

// What the list is narrowed to; empty texts narrow nothing. The values are already checked.
struct TransactionFilter {
  enum class Category { kAny, kOne, kNone, kTransfers };
  enum class Review { kAny, kWaiting, kExactly };
  std::string account_id;
  Category category = Category::kAny;
  std::string category_id;  // for kOne
  // Matched literally against payee and description; search_pence also against the amount,
  // either way round.
  std::string search;
  std::optional<std::int64_t> search_pence;
  Review review = Review::kAny;
  std::string review_value;  // for kExactly
  std::string from;
  std::string to;
  std::string planned_id;
  std::string import_id;
};

// A filter as one parameterised condition: user input only ever goes into `params`.
struct WhereClause {
  std::string sql;  // starts with "budget_id = ?"
  std::vector<DbValue> params;
  // PostgreSQL's own form where it differs (text search), else empty.
  std::string postgresql_sql = {};
  std::vector<DbValue> postgresql_params = {};
};
// With `from_text_index`, SQLite starts from the rows the text index names instead of walking
// the budget's transactions in date order: cheaper for counting all the matches, and for a page
// of few matches.
WhereClause transaction_where_clause(const std::string& budget_id, const TransactionFilter& f,
                                     bool from_text_index = false);
// Whether the text index names the candidates of this filter.
bool searches_text_index(const TransactionFilter& f);

struct Totals {
  std::int64_t count = 0;
  std::int64_t sum = 0;
};
// How many transactions match and their sum.
Totals transaction_totals(Db& db, const std::string& budget_id, const TransactionFilter& f);
// The clause for one page of the list, once its totals are known: with few matches of a
// text, sorting them all costs less than walking the budget in date order to find them.
WhereClause transaction_page_clause(const std::string& budget_id, const TransactionFilter& f,
                                    const Totals& totals);
// One page, newest first; among one day's transactions the latest stored first.
std::vector<TransactionRecord> transaction_page(Db& db, const WhereClause& where,
                                                std::int64_t limit, std::int64_t offset);

std::optional<TransactionRecord> find_transaction(Db& db, const std::string& budget_id,
                                                  const std::string& id);

struct TransferSide {
  std::string id;
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
};
// The other side of a transfer, when there is one.
std::optional<TransferSide> other_transfer_side(Db& db, const std::string& budget_id,
                                                const std::string& transfer_id,
                                                const std::string& id);
// The opposite transaction in another account of the budget, closest in date within
// `within_days`, that is not yet part of a transfer.
std::optional<std::string> transfer_partner(Db& db, const std::string& budget_id,
                                            const TransactionRecord& tx, int within_days);
void set_transfer(Db& db, const std::string& id, const std::string& transfer_id);
// Both sides stop being a transfer.
void end_transfer(Db& db, const std::string& transfer_id);

struct ChangeRecord {
  std::string id;
  std::string kind;
  std::string status;
  std::string actor;
  std::optional<double> confidence;
  std::string at;
  std::string target;
  std::string target_id;
  std::string data;  // JSON text
};
// The changes made to one record of the budget, oldest first.
std::vector<ChangeRecord> changes_of(Db& db, const std::string& budget_id,
                                     const std::string& target, const std::string& target_id);

struct NewTransaction {
  std::string id;
  std::string budget_id;
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::string memo;
  std::optional<std::string> category_id;
  std::string cat_source;
  std::string source;
  std::string created_at;
};
void insert_transaction(Db& db, const NewTransaction& tx);

// The user's own choice of category (none when empty): no confidence.
void set_user_category(Db& db, const std::string& id, const std::optional<std::string>& category);
void set_memo(Db& db, const std::string& id, const std::string& memo);
void set_planned(Db& db, const std::string& id, const std::optional<std::string>& planned_id,
                 const std::optional<std::string>& planned_date);
// Changes the due date only of a transaction that pays a planned item.
void set_planned_date_if_linked(Db& db, const std::string& id,
                                const std::optional<std::string>& planned_date);
void remove_transaction(Db& db, const std::string& id);

bool planned_in_budget(Db& db, const std::string& budget_id, const std::string& planned_id);

struct ExportRow {
  std::string date;
  std::string account;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::string memo;
  std::string category;  // empty when uncategorised
  std::string group;     // empty when none
  bool transfer = false;
  std::string source;
  std::string id;
};
// Every transaction of the budget, oldest first.
void for_each_export_row(Db& db, const std::string& budget_id,
                         const std::function<void(const ExportRow&)>& row);

}  // namespace tarvel::store
