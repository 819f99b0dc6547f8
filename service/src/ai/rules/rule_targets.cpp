#include "ai/rules/rule_targets.h"

#include <utility>

namespace tarvel {

RuleTargets::RuleTargets(std::string budget_id, const store::RuleRow& rule)
    : budget_id_(std::move(budget_id)),
      rule_id_(rule.id),
      category_id_(rule.category_id),
      bounds_{rule.account_id, rule.amount_min, rule.amount_max} {
  done_ = !category_id_;  // a rule that puts nothing anywhere changes nothing
}

std::vector<RuleTarget> RuleTargets::next(Db& db, const ai::RuleSet& rules) {
  std::vector<RuleTarget> out;
  if (done_) return out;
  const auto batch = store::rule_candidates(db, budget_id_, bounds_, after_, kRuleBatch);
  if (static_cast<std::int64_t>(batch.size()) < kRuleBatch) done_ = true;
  if (!batch.empty()) after_ = {batch.back().date, batch.back().rowid};
  for (const auto& t : batch) {
    // The rule takes a transaction only where it is the rule that wins for it, so a broad rule
    // never undoes a more particular one.
    const ai::Rule* winner = rules.match({t.payee, t.description, t.account_id, t.amount});
    if (winner == nullptr || winner->id != rule_id_) continue;
    if (t.fields.category_id == category_id_ && t.fields.cat_source == "rule") continue;
    out.push_back({t.id, t.payee, t.description, t.fields});
  }
  return out;
}

bool rule_unchanged(Db& db, const std::string& budget_id, const store::RuleRow& seen) {
  const auto now = store::find_rule(db, budget_id, seen.id);
  return now && now->category_id == seen.category_id && now->text == seen.text &&
         now->op == seen.op;
}

}  // namespace tarvel
