// A budget's categorising rules as stored, and the transactions a rule may be applied to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/ai/ai_store.h"
#include "store/db.h"

namespace tarvel::store {

struct RuleRow {
  std::string id;
  std::string budget_id;
  std::string text;  // as the user wrote it
  std::string op;    // "contains", "starts" or "equals"
  std::optional<std::int64_t> amount_min;
  std::optional<std::int64_t> amount_max;
  std::optional<std::string> account_id;
  std::optional<std::string> category_id;
  std::string source;  // "user" or "learned"
  std::int64_t hits = 0;
  std::string created_at;
  std::string updated_at;
};

// The budget's rules, in the order they were made.
std::vector<RuleRow> rules_of(Db& db, const std::string& budget_id);
std::optional<RuleRow> find_rule(Db& db, const std::string& budget_id, const std::string& id);
std::int64_t rule_count(Db& db, const std::string& budget_id);
void insert_rule(Db& db, const RuleRow& rule);
// Writes the rule's text, op, bounds, account, category and updated_at.
void update_rule(Db& db, const RuleRow& rule);
void delete_rule(Db& db, const std::string& id);
void add_rule_hits(Db& db, const std::string& id, std::int64_t hits);
// The learned rule whose text is exactly this, if the budget has one.
std::optional<std::string> learned_rule_with_text(Db& db, const std::string& budget_id,
                                                  const std::string& text);

// A transaction a rule may categorise: one whose category the user did not choose themselves
// and that is not a transfer, narrowed by the rule's account and amount bounds.
struct RuleCandidate {
  std::string id;
  std::string account_id;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  CategoryFields fields;  // as they are
  std::string date;
  std::int64_t rowid = 0;
};
// What narrows the transactions a rule may take.
struct RuleBounds {
  std::optional<std::string> account_id;
  std::optional<std::int64_t> amount_min;
  std::optional<std::int64_t> amount_max;
};
// Where a walk through a budget's transactions in date order got to: the last one seen.
struct CandidateKey {
  std::string date;  // "" before the first
  std::int64_t rowid = 0;
};
// The next `limit` candidates after `after`, in date order (then the order they were added).
std::vector<RuleCandidate> rule_candidates(Db& db, const std::string& budget_id,
                                           const RuleBounds& bounds, const CandidateKey& after,
                                           std::int64_t limit);
// Puts the transaction in the rule's category; a rule's choice carries no AI confidence.
void set_rule_category(Db& db, const std::string& transaction_id, const std::string& category_id);

}  // namespace tarvel::store
