// The rules calls (list, add, change, delete, apply to the budget's transactions) and what the
// rest of the service uses of rules: the budget's rule set and learning a rule for a payee.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ai/rules/rules.h"
#include "http/router.h"

namespace tarvel {

inline constexpr std::size_t kMaxRuleText = 200;
inline constexpr std::int64_t kMaxRulesPerBudget = 2000;

Reply list_rules(RequestContext& ctx);
// A new rule is offered (proposals in Review) for the transactions already in the budget.
Reply add_rule(RequestContext& ctx);
Reply change_rule(RequestContext& ctx);
Reply delete_rule(RequestContext& ctx);
// Each transaction the rule sets is logged as the rule's change, undoable in the AI log.
Reply apply_rule(RequestContext& ctx);

// The budget's rules, ordered and ready to test transactions against.
ai::RuleSet budget_rule_set(Db& db, const std::string& budget_id);

// Puts each of these transactions in the category of the rule that wins for it, where one
// does, and counts the rules' hits. Transactions whose category the user chose and transfers
// are left alone. Answers how many were categorised. Runs in the caller's database
// transaction.
std::int64_t categorise_by_rules(Db& db, const std::string& budget_id,
                                 const std::vector<std::string>& transaction_ids);

// Learns that this payee belongs in this category: a learned rule "is exactly" the payee as the
// person was shown it (the description, when the payee is empty), made or given the new
// category. Answers the rule's id, or "" when the text is nothing but the bank's noise. Runs in
// the caller's database transaction.
std::string learn_payee_rule(Db& db, const std::string& budget_id, const std::string& payee,
                             const std::string& description, const std::string& category_id);

}  // namespace tarvel
