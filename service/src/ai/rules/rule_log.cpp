/*
 * Builds the change log's record of a rule categorising a transaction, and carries such records
 * out. rule_change writes nothing: it puts the category fields before and after, the rule's id and
 * the wording into the record. apply_rule_changes later reads the category and the rule's id back
 * from that data, so the two must agree on its keys.
 */
#include "ai/rules/rule_log.h"

#include "store/ai/rules_store.h"
#include "store/ledger/categories_store.h"

namespace tarvel {

namespace {

using nlohmann::json;

// Any test other than "starts" or "equals" is worded as "contains".
const char* op_words(const std::string& op) {
  if (op == "starts") return "starts with";
  if (op == "equals") return "is exactly";
  return "contains";
}

std::string what(const RuleTarget& t) { return t.payee.empty() ? t.description : t.payee; }

}  // namespace

std::map<std::string, std::string> category_names(Db& db, const std::string& budget_id) {
  std::map<std::string, std::string> names;
  for (const auto& c : load_categories(db, budget_id)) names[c.id] = c.name;
  return names;
}

std::string rule_reason(const ai::Rule& rule) {
  return std::string("Rule: payee or description ") + op_words(rule.op) + " \u201c" + rule.text +
         "\u201d";
}

// An offered change differs from an applied one only in its status and the question mark ending
// its summary.
ChangeRecord rule_change(const std::string& budget_id, const ai::Rule& rule,
                         const RuleTarget& target, const std::string& category_name, bool offered) {
  store::CategoryFields after;
  after.category_id = rule.category_id;
  after.cat_source = "rule";
  ChangeRecord change;
  change.budget_id = budget_id;
  change.kind = "categorise";
  change.status = offered ? "proposed" : "applied";
  change.actor = kRuleActor;
  change.target = "transaction";
  change.target_id = target.id;
  change.data = {{"summary", "Put " + what(target) + " in " + category_name + (offered ? "?" : "")},
                 {"reason", rule_reason(rule)},
                 {"rule_id", rule.id},
                 {"before", store::category_fields_json(target.before)},
                 {"after", store::category_fields_json(after)}};
  return change;
}

void apply_rule_changes(Db& db, const std::vector<ChangeRecord>& changes) {
  std::map<std::string, std::int64_t> hits;
  for (const auto& c : changes) {
    const json& after = c.data.at("after");
    // The category must be a string here: get throws on null, so a change without a category
    // cannot be applied.
    store::set_rule_category(db, c.target_id, after.at("category_id").get<std::string>());
    ++hits[c.data.at("rule_id").get<std::string>()];
  }
  record_changes(db, changes);
  for (const auto& [id, n] : hits) store::add_rule_hits(db, id, n);
}

}  // namespace tarvel
