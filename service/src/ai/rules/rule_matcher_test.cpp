// The multi-word matcher gives the same winner as trying every rule in turn, over many budgets
// of rules and many transactions: overlapping words, words inside words, accents, tests of each
// kind, directions, accounts and rules with no category.
#include "ai/rules/rule_matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "ai/model/clean.h"
#include "ai/rules/rules.h"

namespace tarvel::ai {
namespace {

// Every rule tried in its order, as the rules were matched before the matcher.
const Rule* winner_by_trying_each(const std::vector<Rule>& ordered, const RuleTx& tx) {
  // Folds both texts once, as the rules' words are folded below, so that plain string comparison
  // ignores the same differences the matcher does.
  const std::string payee = fold_text(tx.payee), description = fold_text(tx.description);
  auto fits = [](const std::string& field, const std::string& words, const std::string& op) {
    if (op == "contains") return field.find(words) != std::string::npos;
    // A field shorter than the words compares as unequal, so it needs no length check.
    if (op == "starts") return field.compare(0, words.size(), words) == 0;
    return field == words;
  };
  // The rules are already in order, so the first that fits is the winner and the search can stop
  // there.
  for (const Rule& r : ordered) {
    const std::string words = fold_text(r.text);
    // Empty words must be skipped, since find would report them at position 0 of any text and the
    // rule would fit everything.
    if (!r.category_id || words.empty()) continue;
    // Both bounds are inclusive: with a highest amount of -1, -1 passes and 0 is turned away.
    if (r.amount_min && tx.amount < *r.amount_min) continue;
    if (r.amount_max && tx.amount > *r.amount_max) continue;
    if (r.account_id && *r.account_id != tx.account_id) continue;
    if (fits(payee, words, r.op) || fits(description, words, r.op)) return &r;
  }
  return nullptr;
}

// Chosen to collide: "a", "aa" and "aaa" overlap themselves, "stores" sits inside "tesco stores",
// "café" and "CAFE" differ by accent and capitals, and the blank entry can make a rule with no
// words.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = {"tesco",
                                                 "tesco stores",
                                                 "TESCO STORES 3217",
                                                 "stores",
                                                 "a",
                                                 "aa",
                                                 "aaa",
                                                 "ab",
                                                 "café",
                                                 "CAFE",
                                                 "nero",
                                                 "café nero",
                                                 "Amazon",
                                                 "amazon.co.uk",
                                                 "pay",
                                                 "payment",
                                                 "card",
                                                 "card payment to",
                                                 "  ",
                                                 "3217",
                                                 "leeds",
                                                 "to",
                                                 "e",
                                                 "es"};
  return words;
}

// Joins up to most_words random entries, possibly none, so empty texts come up too. About one gap
// in three is a double space, to test that folding evens out spacing.
std::string phrase(std::mt19937& random, int most_words) {
  const auto& v = vocabulary();
  std::uniform_int_distribution<int> count(0, most_words);
  std::uniform_int_distribution<std::size_t> pick(0, v.size() - 1);
  std::string out;
  for (int n = count(random); n > 0; --n) {
    if (!out.empty()) out += random() % 3 == 0 ? "  " : " ";
    out += v[pick(random)];
  }
  return out;
}

TEST(RuleMatcher, FindsTheSameWinnerAsTryingEveryRuleInTurn) {
  // The seed is fixed, so a failing run can be repeated.
  std::mt19937 random(20251218);
  const char* ops[] = {"contains", "starts", "equals"};
  const char* directions[] = {"any", "out", "in"};
  int budgets = 0, hits = 0, misses = 0;
  // 200 budgets with 50 transactions each make 10,000 comparisons, and every one adds to either
  // hits or misses.
  for (; budgets < 200; ++budgets) {
    std::vector<Rule> rules;
    // From 0 to 29 rules, so a budget without rules is tried as well.
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      Rule r;
      r.id = "r" + std::to_string(i);
      r.text = phrase(random, 3);
      r.op = ops[random() % 3];
      std::tie(r.amount_min, r.amount_max) = direction_bounds(directions[random() % 3]);
      if (random() % 4 == 0) r.account_id = random() % 2 ? "a1" : "a2";
      // About one rule in eight gets no category. Such a rule can never win, even when its words
      // fit.
      if (random() % 8 != 0) r.category_id = "c" + std::to_string(i);
      r.source = random() % 3 == 0 ? "learned" : "user";
      // Nine possible dates among up to 29 rules, so some rules share one.
      r.created_at = "2025-01-0" + std::to_string(1 + random() % 9);
      rules.push_back(r);
    }
    const RuleSet set(rules);
    for (int t = 0; t < 50; ++t) {
      // Amounts run from -1000 to 1000, zero included, which neither "out" nor "in" accepts.
      RuleTx tx{phrase(random, 5), phrase(random, 4), random() % 2 ? "a1" : "a2",
                static_cast<std::int64_t>(random() % 2001) - 1000};
      // Uses the order the set itself has put the rules in, so this test checks the matching and
      // not the ordering.
      const Rule* expected = winner_by_trying_each(set.rules(), tx);
      const Rule* found = set.match(tx);
      // Settles first whether there is a winner at all; the ids can be read only when both
      // pointers are set.
      ASSERT_EQ(found == nullptr, expected == nullptr)
          << "payee '" << tx.payee << "' description '" << tx.description << "'";
      if (expected) {
        ASSERT_EQ(found->id, expected->id)
            << "payee '" << tx.payee << "' description '" << tx.description << "'";
        ++hits;
      } else {
        ++misses;
      }
    }
  }
  // The cases test both answers plenty of times.
  EXPECT_GT(hits, 1500) << misses;
  EXPECT_GT(misses, 500) << hits;
}

TEST(RuleMatcher, FindsEveryWordInsideAnotherAndEachOnce) {
  // The positions are what the cases expect: "hers" stands at both 3 and 7 and both must be found,
  // while the empty words at 5 must never be.
  const RuleMatcher m(
      {"he", "she", "his", "hers", "e", "", "s", "hers"},
      {"contains", "contains", "contains", "contains", "starts", "contains", "equals", "contains"});
  // The texts are payee, description, payee key and description key. "ushers" holds "she", "he"
  // and "hers", giving 0, 1, 3 and 7, and the same text in both fields must not repeat them. "s"
  // fits only as a whole text, and the fifth case finds it through the payee key alone.
  struct Case {
    FoldedTexts texts;
    std::vector<std::size_t> expected;
  } cases[] = {
      {{"ushers", "", "", ""}, {0, 1, 3, 7}},
      {{"ushers", "ushers", "", ""}, {0, 1, 3, 7}},
      {{"erase", "", "", ""}, {4}},
      {{"x", "s", "", ""}, {6}},
      {{"", "", "s", ""}, {6}},
      {{"his", "", "", ""}, {2}},
      {{"", "", "", ""}, {}},
  };
  for (const auto& c : cases) {
    // Compares whole vectors, so a wrong order or a repeated position fails as surely as a missing
    // one.
    EXPECT_EQ(m.fitting(c.texts), c.expected) << c.texts.payee << "|" << c.texts.description;
  }
}

}  // namespace
}  // namespace tarvel::ai
