/*
 * Picks out of newly stored transactions the large payments out that neither the plan nor the
 * person's own cards explain. Words from the plan and the card names are prepared once, then each
 * payment goes through the plain field checks before its statement text is compared with both
 * lists. What remains is reported in input order, with no confidence set.
 */
#include "ai/detect/plan/unexpected.h"

#include <algorithm>

#include "budget/plan/matching.h"

namespace tarvel::detect {

std::vector<DetectedChange> find_unexpected(const UnexpectedInput& in) {
  std::vector<std::string> plan_words;
  for (const auto& item : in.plan) {
    // An item's payment that came too early or late to be matched was still expected.
    if (item.active && item.amount < 0) plan_words.push_back(item_words(item));
  }
  std::vector<std::string> card_words;
  for (const auto& name : in.own_cards) {
    std::string words = fold_text(name);
    // Very short names are dropped, since they could turn up in unrelated statements and hide real
    // spending.
    if (words.size() >= 3) card_words.push_back(words);
  }
  auto names_any = [](const std::string& text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return holds_words(text, w); });
  };
  std::vector<DetectedChange> out;
  // Must stay ahead of the loop, which dereferences plan_since.
  if (!in.plan_since) return out;
  for (const auto& p : in.fresh) {
    // Money out is negative: -5000 against a threshold of 5000 passes.
    if (p.amount >= 0 || -p.amount < in.threshold) continue;
    if (p.transfer || p.planned_id || in.skip.count(p.id)) continue;
    if ((in.today - p.date).count() > kUnexpectedRecentDays) continue;
    if (p.date < *in.plan_since) continue;
    std::string text = fold_text(statement_text(p));
    if (names_any(text, plan_words) || names_any(text, card_words)) continue;
    DetectedChange change;
    change.kind = "unexpected";
    change.target = "transaction";
    change.target_id = p.id;
    std::string name = display_name(p);
    change.data = {{"summary", pounds(p.amount) + (name.empty() ? "" : " to " + name) + " on " +
                                   date_words(p.date) + " wasn't in the plan"},
                   {"reason", "It's at or above the " + pounds(in.threshold) +
                                  " of unplanned spending you asked to hear about."},
                   {"key", p.id}};
    out.push_back(std::move(change));
  }
  return out;
}

}  // namespace tarvel::detect
