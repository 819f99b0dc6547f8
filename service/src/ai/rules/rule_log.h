// What rules do to transactions, written to the change log: each category a rule sets (or
// offers) is a `categorise` change of the actor "rule", so that it shows in the AI log and can
// be undone there like the AI's own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/rules/rules.h"
#include "store/ai/ai_store.h"
#include "store/change_log.h"

namespace tarvel {

// Who made a rule's changes, as the log shows it ("Rules and checks").
inline constexpr const char* kRuleActor = "rule";

// The budget's category names by id, archived ones included.
std::map<std::string, std::string> category_names(Db& db, const std::string& budget_id);

// "Rule: payee or description contains “TESCO”": the rule that made the change.
std::string rule_reason(const ai::Rule& rule);

// What a transaction looks like to a rule's change.
struct RuleTarget {
  std::string id;
  std::string payee;
  std::string description;
  store::CategoryFields before;  // its category fields as they are
};

// The change of a rule putting the transaction in its category: `applied` when the rule set it,
// `proposed` when the rule only offers it.
ChangeRecord rule_change(const std::string& budget_id, const ai::Rule& rule,
                         const RuleTarget& target, const std::string& category_name, bool offered);

// Sets what each of these rule changes says (the changes are applied) and logs them with one
// statement; counts the rules' hits.
void apply_rule_changes(Db& db, const std::vector<ChangeRecord>& changes);

}  // namespace tarvel
