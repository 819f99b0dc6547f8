/*
 * Finds which rules' words fit a transaction's texts. The constructor builds a tree of the
 * "contains" and "starts" words, then the fail links that let a search go on after a mismatch
 * without rereading the text; "equals" words go in a table. fitting gathers rule positions from
 * both and leaves amounts, accounts and categories to its caller. A built matcher is only read, so
 * shared_rule_matcher can hand the same one to several callers.
 */
#include "ai/rules/rule_matcher.h"

#include <algorithm>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace tarvel::ai {

namespace {

// Gives every pair of node and byte its own number: node 3 with byte 97 is 3 * 256 + 97 = 865.
std::uint64_t edge_key(std::int32_t node, unsigned char byte) {
  return static_cast<std::uint64_t>(node) * 256u + byte;
}

}  // namespace

// ops needs an entry for each of the words, as the two are read by the same position.
RuleMatcher::RuleMatcher(const std::vector<std::string>& words, const std::vector<std::string>& ops)
    : rules_(words.size()) {
  nodes_.emplace_back();
  // Each node's children, kept only while the fail links are worked out.
  std::vector<std::vector<std::pair<unsigned char, std::int32_t>>> children(1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty()) continue;
    const std::string& op = ops[i];
    if (op == "equals") {
      equals_[w].push_back(i);
      continue;
    }
    // A rule with an unknown test is never found, though size() still counts it.
    if (op != "contains" && op != "starts") continue;
    std::int32_t node = 0;
    for (char ch : w) {
      const auto byte = static_cast<unsigned char>(ch);
      auto [it, added] = edges_.try_emplace(edge_key(node, byte), 0);
      if (added) {
        it->second = static_cast<std::int32_t>(nodes_.size());
        nodes_.emplace_back();
        children.emplace_back();
        children[static_cast<std::size_t>(node)].emplace_back(byte, it->second);
      }
      node = it->second;
    }
    // Taken only after the loop, because adding nodes can move the vector's contents and leave an
    // earlier reference dangling.
    auto& n = nodes_[static_cast<std::size_t>(node)];
    (op == "contains" ? n.contains : n.starts).push_back(i);
  }
  // Fail links breadth first: a node's fail is the longest proper suffix of its path that is
  // also a path from the root.
  std::deque<std::int32_t> queue;
  // The root's children keep fail 0. Worked out like the others, each would find itself as its own
  // fail.
  for (const auto& [byte, c] : children[0]) queue.push_back(c);
  while (!queue.empty()) {
    const std::int32_t node = queue.front();
    queue.pop_front();
    for (const auto& [byte, c] : children[static_cast<std::size_t>(node)]) {
      // Tries ever shorter suffixes of the parent's path. With "she" and "he", the fail of "sh" is
      // "h", which has a child for "e", so "she" fails to "he".
      std::int32_t f = nodes_[static_cast<std::size_t>(node)].fail;
      std::int32_t target = 0;
      for (;;) {
        auto it = edges_.find(edge_key(f, byte));
        if (it != edges_.end()) {
          target = it->second;
          break;
        }
        if (f == 0) break;
        f = nodes_[static_cast<std::size_t>(f)].fail;
      }
      Node& cn = nodes_[static_cast<std::size_t>(c)];
      cn.fail = target;
      const Node& fn = nodes_[static_cast<std::size_t>(target)];
      // The target is nearer the root than c, so breadth first order has already settled its
      // next_output.
      cn.next_output = !fn.contains.empty() ? target : fn.next_output;
      queue.push_back(c);
    }
  }
}

std::int32_t RuleMatcher::child(std::int32_t node, unsigned char byte) const {
  auto it = edges_.find(edge_key(node, byte));
  return it == edges_.end() ? -1 : it->second;
}

void RuleMatcher::add_contains(const std::string& text, std::vector<std::size_t>& out,
                               std::unordered_set<std::int32_t>& seen) const {
  std::int32_t state = 0;
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    std::int32_t next = child(state, byte);
    // Falls back to shorter suffixes until one can go on with this byte, or the root is reached.
    while (next < 0 && state != 0) {
      state = nodes_[static_cast<std::size_t>(state)].fail;
      next = child(state, byte);
    }
    state = next < 0 ? 0 : next;
    const Node& here = nodes_[static_cast<std::size_t>(state)];
    std::int32_t output = !here.contains.empty() ? state : here.next_output;
    // Each node's words are taken once; below a node already taken, all were taken too.
    while (output >= 0 && seen.insert(output).second) {
      const Node& o = nodes_[static_cast<std::size_t>(output)];
      out.insert(out.end(), o.contains.begin(), o.contains.end());
      output = o.next_output;
    }
  }
}

// Follows no fail links: the first byte without an edge ends the search, so only words at the very
// start are found.
void RuleMatcher::add_starts(const std::string& text, std::vector<std::size_t>& out) const {
  std::int32_t state = 0;
  for (char ch : text) {
    state = child(state, static_cast<unsigned char>(ch));
    if (state < 0) return;
    const Node& n = nodes_[static_cast<std::size_t>(state)];
    out.insert(out.end(), n.starts.begin(), n.starts.end());
  }
}

std::vector<std::size_t> RuleMatcher::fitting(const FoldedTexts& texts) const {
  std::vector<std::size_t> out;
  if (nodes_.size() > 1) {
    std::unordered_set<std::int32_t> seen;
    add_contains(texts.payee, out, seen);
    add_contains(texts.description, out, seen);
    add_starts(texts.payee, out);
    add_starts(texts.description, out);
  }
  if (!equals_.empty()) {
    for (const std::string* t :
         {&texts.payee, &texts.description, &texts.payee_key, &texts.description_key}) {
      auto it = equals_.find(*t);
      if (it != equals_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  // A rule can fit both payee and description. unique drops only equal neighbours, so the sort
  // must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::shared_ptr<const RuleMatcher> shared_rule_matcher(const std::vector<std::string>& words,
                                                       const std::vector<std::string>& ops) {
  struct Entry {
    std::vector<std::string> words, ops;
    std::shared_ptr<const RuleMatcher> matcher;
  };
  // A few budgets' matchers, the most recently used first.
  constexpr std::size_t kKept = 8;
  static std::mutex mutex;
  static std::list<Entry> kept;
  {
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->words == words && it->ops == ops) {
        // Moves the entry to the front without copying it, which leaves the least recently used at
        // the back to be dropped.
        kept.splice(kept.begin(), kept, it);
        return kept.front().matcher;
      }
    }
  }
  // Built outside the lock, so that a long build does not hold up other callers. Two threads may
  // then build the same matcher, and each gets a working one.
  auto matcher = std::make_shared<const RuleMatcher>(words, ops);
  std::lock_guard lock(mutex);
  kept.push_front({words, ops, matcher});
  // A caller still holding the dropped matcher keeps it alive through its shared_ptr.
  if (kept.size() > kKept) kept.pop_back();
  return matcher;
}

}  // namespace tarvel::ai
