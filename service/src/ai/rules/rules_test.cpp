// The rules engine: folding, each test, direction, account and the order rules win in.
#include "ai/rules/rules.h"

#include <gtest/gtest.h>

namespace tarvel::ai {
namespace {

// Gives the rule a category made from its id ("1" becomes "c_1"), so it is able to win unless a
// test clears the category. `created_at` stays empty, so age never decides between two rules built
// here.
Rule rule(std::string id, std::string text, std::string op, std::string direction = "any",
          std::optional<std::string> account = std::nullopt, std::string source = "user") {
  Rule r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.op = std::move(op);
  // Both bounds come from one pair: "out" leaves the minimum empty and sets the maximum to -1.
  std::tie(r.amount_min, r.amount_max) = direction_bounds(direction);
  r.account_id = std::move(account);
  r.category_id = "c_" + r.id;
  r.source = std::move(source);
  return r;
}

TEST(FoldText, IgnoresCaseAccentsAndRunsOfSpaces) {
  // The accented text takes the ICU path and the tabbed one below takes the ASCII path. Both must
  // end in the same form, or a rule typed with accents would miss plain bank text.
  EXPECT_EQ(fold_text("  Café   NERO "), "cafe nero");
  EXPECT_EQ(fold_text("CAFE\tNERO"), "cafe nero");
  EXPECT_EQ(fold_text("Crème Brûlée"), "creme brulee");
  EXPECT_EQ(fold_text("STRASSE"), fold_text("Straße"));
  EXPECT_EQ(fold_text("ÉCOLE"), "ecole");
  EXPECT_EQ(fold_text("   "), "");
}

TEST(RuleSet, MatchesEachTestOnPayeeOrDescription) {
  struct Case {
    Rule r;
    RuleTx tx;
    bool hit;
  } cases[] = {
      {rule("1", "tesco", "contains"), {"CARD PAYMENT TO TESCO STORES", "", "a", -500}, true},
      {rule("1", "TESCO", "contains"), {"", "tesco stores 3217", "a", -500}, true},
      {rule("1", "  Tesco  ", "contains"), {"TESCO", "", "a", -500}, true},  // matched trimmed
      {rule("1", "cafe nero", "contains"), {"CAFFÈ NERO", "", "a", -500}, false},
      {rule("1", "caffe nero", "contains"), {"CAFFÈ  NERO 4411", "", "a", -500}, true},
      {rule("1", "Café Rouge", "contains"), {"CAFE ROUGE LEEDS", "", "a", -500}, true},
      {rule("1", "tesco", "starts"), {"TESCO STORES", "", "a", -500}, true},
      {rule("1", "stores", "starts"), {"TESCO STORES", "", "a", -500}, false},
      {rule("1", "stores", "starts"), {"", "STORES OF TESCO", "a", -500}, true},
      {rule("1", "tesco stores", "equals"), {"Tesco  Stores", "", "a", -500}, true},
      {rule("1", "tesco", "equals"), {"TESCO STORES", "", "a", -500}, false},
      // "is exactly" is the whole payee or description, nothing more.
      {rule("1", "TESCO STORES", "equals"),
       {"CARD PAYMENT TO TESCO STORES 3217", "", "a", -5},
       false},
      {rule("1", "TESCO STORES", "equals"), {"", "DD TESCO STORES 3217 LEEDS", "a", -5}, false},
      {rule("1", "TESCO STORES", "equals"), {"TESCO STORES EXPRESS", "", "a", -5}, false},
      {rule("1", "TESCO STORES", "equals"), {"CARD PAYMENT", "tesco stores", "a", -5}, true},
      {rule("1", "TESCO STORES", "equals"), {"TESCO EXPRESS", "", "a", -5}, false},
      {rule("1", "netflix", "contains", "out"), {"NETFLIX", "", "a", -1099}, true},
      {rule("1", "netflix", "contains", "out"), {"NETFLIX", "", "a", 1099}, false},
      {rule("1", "netflix", "contains", "in"), {"NETFLIX", "", "a", 1099}, true},
      {rule("1", "netflix", "contains", "in"), {"NETFLIX", "", "a", -1}, false},
      {rule("1", "netflix", "contains", "in"), {"NETFLIX", "", "a", 0}, false},
      {rule("1", "netflix", "contains", "any"), {"NETFLIX", "", "a", 0}, true},
      {rule("1", "netflix", "contains", "any", "a"), {"NETFLIX", "", "a", -5}, true},
      {rule("1", "netflix", "contains", "any", "a"), {"NETFLIX", "", "b", -5}, false},
  };
  for (const auto& c : cases) {
    // With one rule to a set, order plays no part, and a null result means that this rule's own
    // words, amount or account did not fit. In the "in" case with amount 0, for instance, the
    // words fit but 0 is below the minimum of 1.
    const RuleSet set({c.r});
    EXPECT_EQ(set.match(c.tx) != nullptr, c.hit)
        << c.r.op << " \"" << c.r.text << "\" on \"" << c.tx.payee << "\" / \"" << c.tx.description
        << "\" " << c.tx.amount << " in " << c.tx.account_id;
  }
}

// The learned rule has the longest text, 20 characters against 12 and 5, and still comes last,
// because the source is compared before the length.
TEST(RuleSet, TheUsersRulesWinThenLongerWords) {
  const RuleTx tx{"TESCO PETROL STATION", "", "a", -4000};
  // Learned: long and exact-ish, but learned. User's: shorter words lose to longer ones.
  std::vector<Rule> rules = {
      rule("short", "tesco", "contains"),
      rule("learned", "tesco petrol station", "equals", "any", std::nullopt, "learned"),
      rule("long", "tesco petrol", "contains")};
  EXPECT_EQ(winning_rule(tx, rules)->id, "long");
  // winning_rule takes its rules by value, so its sorting leaves this vector in the order written:
  // the last element is still "long", and the first, erased below, is still "short".
  rules.pop_back();
  EXPECT_EQ(winning_rule(tx, rules)->id, "short");
  rules.erase(rules.begin());
  EXPECT_EQ(winning_rule(tx, rules)->id, "learned");

  std::vector<Rule> shown = {rule("l", "a", "contains", "any", std::nullopt, "learned"),
                             rule("u1", "ab", "contains"), rule("u2", "abc", "contains")};
  order_rules(shown);
  EXPECT_EQ(shown[0].id, "u2");
  EXPECT_EQ(shown[1].id, "u1");
  EXPECT_EQ(shown[2].id, "l");
}

// "none" has the longest words that fit, 12 characters against 5 for "broad", so it is tried first
// and has to be passed over for its missing category instead of ending the search.
TEST(RuleSet, ARuleWithoutACategoryOrWordsPutsNothingAnywhere) {
  Rule none = rule("none", "tesco stores", "contains");
  none.category_id.reset();
  Rule blank = rule("blank", "   ", "contains");
  const RuleSet set({none, blank, rule("broad", "tesco", "contains")});
  EXPECT_EQ(set.match({"TESCO STORES", "", "a", -1})->id, "broad");
  // The blank rule folds to empty text, which every text contains in the literal sense; a null
  // result here shows that it takes nothing.
  EXPECT_EQ(set.match({"ALDI", "", "a", -1}), nullptr);
}

}  // namespace
}  // namespace tarvel::ai
