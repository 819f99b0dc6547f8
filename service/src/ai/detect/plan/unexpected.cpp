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
  std::vector<DetectedChange> out;
  for (const auto& p : in.fresh) {
    if (p.amount >= 0 || -p.amount < in.threshold) continue;
    if (p.transfer || p.planned_id || in.skip.count(p.id)) continue;
    if ((in.today - p.date).count() > kUnexpectedRecentDays) continue;
    std::string text = fold_text(statement_text(p));
    if (std::any_of(plan_words.begin(), plan_words.end(),
                    [&](const std::string& w) { return holds_words(text, w); })) {
      continue;
    }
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
