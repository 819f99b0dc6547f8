// The `rule_learned` kind: a rule the service learned from a person's choice (in force from the
// start: "Yes" keeps it, "No" deletes it and takes back every category it set), or a rule it
// only offers (nothing in force until "Yes" makes it).
#include "ai/categorising.h"
#include "ai/change_kinds.h"
#include "ai/kind_helpers.h"
#include "ai/rules/rule_log.h"
#include "store/change_log.h"

namespace tarvel::ai {

namespace {

std::optional<std::string> rule_of(const ChangeRecord& c) {
  auto id = text_or_null(c.data, "rule_id");
  if (!id && !c.target_id.empty()) id = c.target_id;
  return id && !id->empty() ? id : std::nullopt;
}

void approve_rule_learned(ChangeAction& a) {
  if (rule_of(a.change)) return;  // learned already: "Yes" keeps it
  auto category = text_or_null(a.change.data, "category_id");
  const RuleLearning& learning = rule_learning();
  if (!category || !learning.learn_rule) return;
  store::TransactionRecord shown;
  shown.id = a.change.data.value("transaction_id", "");
  shown.payee = a.change.data.value("payee", "");
  shown.description = a.change.data.value("description", "");
  if (auto id = learning.learn_rule(a.db, a.change.budget_id, shown, *category)) {
    a.change.data["rule_id"] = *id;
  }
}

// The categories the rule set that still stand as it left them are taken back with it.
void reject_rule_learned(ChangeAction& a) {
  auto rule_id = rule_of(a.change);
  if (!rule_id) return;  // only offered: nothing was made
  ChangeFilters made;
  made.kind = "categorise";
  made.actor = kRuleActor;
  made.newest_first = true;
  for (ChangeRecord& change : list_changes(a.db, a.change.budget_id, made)) {
    if (text_or_null(change.data, "rule_id") != rule_id) continue;
    undo_within(a.db, change, a.after_commit);
  }
  if (rule_learning().delete_learned_rule) {
    rule_learning().delete_learned_rule(a.db, a.change.budget_id, *rule_id);
  }
}

}  // namespace

void register_rule_learned_kind() {
  register_kind("rule_learned", {approve_rule_learned, reject_rule_learned, nullptr});
}

}  // namespace tarvel::ai
