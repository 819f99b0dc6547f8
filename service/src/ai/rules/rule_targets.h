// The transactions a rule wins for, found a batch at a time: a rule over a large budget is
// worked through in pieces, each read and written in a database transaction of its own, so the
// write turn can go to others between two pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/rules/rule_log.h"
#include "ai/rules/rules.h"
#include "store/ai/rules_store.h"
#include "store/db.h"

namespace tarvel {

// How many of the budget's transactions one batch of a rule's work looks at.
inline constexpr std::int64_t kRuleBatch = 250;

// Walks the budget's transactions in date order for those the rule wins for (the user's own
// choices and transfers left alone) whose category it would change.
class RuleTargets {
 public:
  RuleTargets(std::string budget_id, const store::RuleRow& rule);
  // The targets among the next batch of transactions, read in the caller's database
  // transaction; a batch may have none while more remain.
  std::vector<RuleTarget> next(Db& db, const ai::RuleSet& rules);
  // Whether every transaction has been looked at.
  bool done() const { return done_; }

 private:
  std::string budget_id_;
  std::string rule_id_;
  std::optional<std::string> category_id_;
  store::RuleBounds bounds_;
  store::CandidateKey after_;
  bool done_ = false;
};

// Whether the stored rule still takes what `seen` took (the same words, test and category);
// a rule changed or deleted midway ends the work on it.
bool rule_unchanged(Db& db, const std::string& budget_id, const store::RuleRow& seen);

}  // namespace tarvel
