// What the AI reads and writes of a budget: the transactions a job looks at, the history the
// categorising model learns from, the category fields it sets and puts back, the review marks
// and the Review count.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/ledger/transactions_store.h"

namespace tarvel::store {

// The review mark of a transaction that nothing could put in a category.
inline constexpr const char* kNeedsCategory = "category";

// A transaction as the categorising reads it.
struct TextRow {
  std::string id;
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
};

// Those among `ids` in the budget that have no category, are not transfers and have no
// `kind` change yet (so a job run again after a stop leaves them alone), in the order given.
std::vector<TextRow> uncategorised_among(Db& db, const std::string& budget_id,
                                         const std::vector<std::string>& ids,
                                         const std::string& kind);

struct CategorisedRow {
  TextRow text;
  std::string category_id;
};
// What the budget's model learns from: categories chosen by people, rules and the plan, and
// the AI's choices that a person approved; never proposals or unreviewed AI choices.
std::vector<CategorisedRow> categorised_history(Db& db, const std::string& budget_id);

struct CategoryRow {
  std::string id;
  std::string name;
  std::string group;
  bool income = false;
};
// The categories the AI may choose: not archived.
std::vector<CategoryRow> choosable_categories(Db& db, const std::string& budget_id);

// A transaction's category fields as stored.
struct CategoryFields {
  std::optional<std::string> category_id;
  std::string cat_source;
  std::optional<double> cat_confidence;
  std::string review;
};
std::optional<CategoryFields> category_fields(Db& db, const std::string& budget_id,
                                              const std::string& transaction_id);
void set_category_fields(Db& db, const std::string& transaction_id, const CategoryFields& f);
// Many at once, with one statement (a job's whole batch).
void set_category_fields_many(Db& db,
                              const std::vector<std::pair<std::string, CategoryFields>>& rows);
nlohmann::json category_fields_json(const CategoryFields& f);
CategoryFields category_fields_from(const nlohmann::json& j);

void set_review_mark(Db& db, const std::string& transaction_id, const std::string& review);
// After a decision: the mark becomes the kind of the oldest proposal still waiting about the
// transaction, else stays `category` for one that still needs a category, else clears.
void refresh_review_mark(Db& db, const std::string& budget_id, const std::string& transaction_id);

// Transactions waiting for a person to choose their category, newest first.
std::vector<TransactionRecord> needing_category(Db& db, const std::string& budget_id,
                                                std::int64_t limit);
// What waits in Review: proposals plus transactions that need a category.
std::int64_t review_waiting_count(Db& db, const std::string& budget_id);
// The budget's transactions with these ids.
std::vector<TransactionRecord> transactions_with_ids(Db& db, const std::string& budget_id,
                                                     const std::vector<std::string>& ids);

void set_change_data(Db& db, const std::string& budget_id, const std::string& change_id,
                     const std::string& kind, const nlohmann::json& data);
// Whether a change of the same kind about the same thing was made after this one and still
// stands (applied or approved).
bool later_change_stands(Db& db, const std::string& budget_id, const std::string& change_id);
// Those among the changes `change_ids` for which a later one stands, with one statement.
std::set<std::string> later_changes_standing(Db& db, const std::string& budget_id,
                                             const std::vector<std::string>& change_ids);
// The category fields of those among `ids` still in the budget, by id, with one statement.
std::map<std::string, CategoryFields> category_fields_of(Db& db, const std::string& budget_id,
                                                         const std::vector<std::string>& ids);
// Turns down the proposals still waiting about a transaction (one that has gone), or only
// those of one kind.
void reject_waiting_about(Db& db, const std::string& budget_id, const std::string& transaction_id,
                          const std::string& kind = "");
// Turns down the unplanned-spending points still waiting whose payment is below `threshold`
// pence: a threshold raised applies to what already waits.
void reject_unexpected_below(Db& db, const std::string& budget_id, std::int64_t threshold);

// Withdraws the categorise proposals still waiting about transactions that have been settled
// since (a rule, a person, a match or a transfer gave them a category or made them transfers):
// they are turned down with `data.withdrawn` saying so, and the transactions' review marks
// follow. Answers how many were withdrawn.
std::int64_t withdraw_settled_proposals(Db& db, const std::string& budget_id);
// The same, looking only at these transactions (a batch just settled), whatever the size of
// the budget.
std::int64_t withdraw_settled_proposals_about(Db& db, const std::string& budget_id,
                                              const std::vector<std::string>& transaction_ids);
// Puts the categorise proposals withdrawn about a transaction back to waiting, when the
// transaction has no category again; answers whether there were any.
bool restore_withdrawn_proposal(Db& db, const std::string& budget_id,
                                const std::string& transaction_id);

}  // namespace tarvel::store
