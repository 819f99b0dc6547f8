// Finding which rules' words a transaction's texts hold, in about one pass over each text
// however many rules the budget has: the "contains" and "starts with" words share one
// Aho–Corasick automaton over folded bytes (so a word is found exactly where std::string::find
// would find it), and the "is exactly" words sit in a hash table. A budget with thousands of
// long rules then costs what its texts cost, not texts times rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarvel::ai {

// The texts of one transaction as rules compare them (folded with fold_text); the keys are the
// texts without the bank's noise, looked at only by "is exactly" words.
struct FoldedTexts {
  std::string payee;
  std::string description;
  std::string payee_key;
  std::string description_key;
};

class RuleMatcher {
 public:
  // Rule i has the folded words `words[i]` and the test `ops[i]`; rules with no words are never
  // found.
  RuleMatcher(const std::vector<std::string>& words, const std::vector<std::string>& ops);

  // The positions of the rules whose words fit one of the texts by their test, ascending.
  std::vector<std::size_t> fitting(const FoldedTexts& texts) const;

  std::size_t size() const { return rules_; }

 private:
  struct Node {
    std::int32_t fail = 0;
    // The nearest node down the fail links (this one excluded) with "contains" rules; -1 none.
    std::int32_t next_output = -1;
    std::vector<std::size_t> contains;
    std::vector<std::size_t> starts;
  };
  std::int32_t child(std::int32_t node, unsigned char byte) const;
  void add_contains(const std::string& text, std::vector<std::size_t>& out,
                    std::unordered_set<std::int32_t>& seen) const;
  void add_starts(const std::string& text, std::vector<std::size_t>& out) const;

  std::size_t rules_ = 0;
  std::vector<Node> nodes_;
  std::unordered_map<std::uint64_t, std::int32_t> edges_;  // node * 256 + byte -> child
  std::unordered_map<std::string, std::vector<std::size_t>> equals_;
};

// The matcher for these words and tests, shared with earlier callers that asked for the same
// ones (a job looks at its rows in batches, and each batch would otherwise build it again).
std::shared_ptr<const RuleMatcher> shared_rule_matcher(const std::vector<std::string>& words,
                                                       const std::vector<std::string>& ops);

}  // namespace tarvel::ai
