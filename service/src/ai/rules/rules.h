// Categorising rules: words tested against a transaction's payee or description, narrowed by
// the amount's direction and an account, each putting matches into one category. The user's
// rules come before learned ones and longer words before shorter, so the most particular
// rule wins. Plain values only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvel::ai {

class RuleMatcher;

struct Rule {
  std::string id;
  std::string text;  // as written; matched trimmed
  std::string op;    // "contains", "starts" or "equals"
  std::optional<std::int64_t> amount_min;
  std::optional<std::int64_t> amount_max;
  std::optional<std::string> account_id;
  std::optional<std::string> category_id;  // none: the rule puts nothing anywhere
  std::string source;                      // "learned", or the user's
  std::int64_t hits = 0;
  std::string created_at;
};

// The fields of a transaction that rules look at.
struct RuleTx {
  std::string payee;
  std::string description;
  std::string account_id;
  std::int64_t amount = 0;
};

bool is_rule_op(std::string_view op);
bool is_rule_direction(std::string_view direction);
// "out" is money out (at most -1 pence), "in" money in (at least 1), "any" either: the
// amount bounds {min, max} a direction stands for.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> direction_bounds(
    std::string_view direction);

// Text as rules compare it: case and accents folded away, runs of spaces made one, and no
// spaces at either end. "  Café   NERO " and "cafe nero" fold alike.
std::string fold_text(std::string_view text);

// The order rules are tried in, and shown in: the user's before learned ones, then longer
// words first, then the older first.
void order_rules(std::vector<Rule>& rules);

// A budget's rules, ordered and folded once, for testing many transactions.
class RuleSet {
 public:
  explicit RuleSet(std::vector<Rule> rules);
  // The first rule, in order, that matches the transaction and has a category; null if none.
  const Rule* match(const RuleTx& tx) const;
  const std::vector<Rule>& rules() const { return rules_; }

 private:
  std::vector<Rule> rules_;
  std::vector<std::string> folded_;
  // Finds the rules whose words a text holds without trying each rule in turn.
  std::shared_ptr<const RuleMatcher> matcher_;
};

// The winning rule for one transaction among the budget's rules, if any.
std::optional<Rule> winning_rule(const RuleTx& tx, std::vector<Rule> rules);

}  // namespace tarvel::ai
