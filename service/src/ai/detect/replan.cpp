/*
 * Works out how to cover overspent categories from flexible ones and describes the result as one
 * change that can be applied and undone. Categories are first split into those over budget and
 * those with something to spare, then the spare money is handed out greedily while a running delta
 * per category is kept. The before and after rows are built from those deltas, and the wording
 * comes last because it depends on the totals moved. Nothing is stored here; the caller gets the
 * change or nothing.
 */
#include "ai/detect/replan.h"

#include <algorithm>

#include "budget/months/month_keys.h"

namespace tarvel::detect {

namespace {

using nlohmann::json;

// The amount is passed as JSON so that it can be null, which marks a row that did not exist.
json row(const std::string& category, const std::string& month, const json& amount,
         const std::string& set_by) {
  return {{"category_id", category}, {"month", month}, {"amount", amount}, {"set_by", set_by}};
}

}  // namespace

// With 12000 left of 10000 budgeted the answer is 10000; with -500 left it is 0.
std::int64_t spare_of(std::int64_t left, std::int64_t budgeted) {
  // A refund leaves more than was budgeted, but a month's amount never goes below nothing.
  return std::max<std::int64_t>(0, std::min(left, budgeted));
}

std::optional<DetectedChange> replan_month(const ReplanInput& in) {
  std::map<std::string, const MonthLine*> lines;
  // The map points into the input's lines, so it is usable just as long as the input is.
  for (const auto& l : in.lines) lines[l.category_id] = &l;
  std::map<std::string, const ReplanCategory*> by_id;
  for (const auto& c : in.categories) by_id[c.id] = &c;
  // A category without a line counts as 0 left, which makes it neither over nor a source.
  auto left_of = [&](const std::string& id) -> std::int64_t {
    auto it = lines.find(id);
    return it == lines.end() ? 0 : it->second->left;
  };
  auto budgeted_of = [&](const std::string& id) -> std::int64_t {
    auto it = lines.find(id);
    return it == lines.end() ? 0 : it->second->budgeted;
  };

  std::vector<std::pair<const ReplanCategory*, std::int64_t>> over;
  std::vector<const ReplanCategory*> sources;
  std::map<std::string, std::int64_t> spare;
  for (const auto& c : in.categories) {
    if (c.income || c.archived || c.is_protected) continue;
    std::int64_t left = left_of(c.id);
    if (left < 0) {
      // A refusal at 4000 still holds at a shortfall of 4000 and lapses at 4001.
      auto declined = in.declined.find(c.id);
      if (declined == in.declined.end() || declined->second < -left) over.emplace_back(&c, -left);
    } else if (std::int64_t can_give = spare_of(left, budgeted_of(c.id));
               c.flexible && can_give > 0) {
      sources.push_back(&c);
      spare[c.id] = can_give;
    }
  }
  // Stable, so categories of equal priority keep the budget's order and the same input gives the
  // same moves.
  std::stable_sort(
      sources.begin(), sources.end(),
      [](const ReplanCategory* a, const ReplanCategory* b) { return a->priority < b->priority; });

  json moves = json::array();
  json shortfalls = json::object();
  std::map<std::string, std::int64_t> delta;
  std::int64_t total_short = 0, total_moved = 0;
  std::vector<std::string> to_names, from_names;
  for (const auto& [o, shortfall] : over) {
    std::int64_t need = shortfall;
    shortfalls[o->id] = shortfall;
    total_short += shortfall;
    // The spare amounts are shared by all the over categories, so those earlier in the budget's
    // order are covered first and later ones get what remains. A source already emptied is passed
    // over by the check on take.
    for (const ReplanCategory* s : sources) {
      if (need == 0) break;
      std::int64_t take = std::min(need, spare[s->id]);
      if (take <= 0) continue;
      moves.push_back({{"amount", take}, {"from", s->id}, {"to", o->id}});
      spare[s->id] -= take;
      delta[s->id] -= take;
      delta[o->id] += take;
      need -= take;
      total_moved += take;
      if (std::find(from_names.begin(), from_names.end(), s->name) == from_names.end()) {
        from_names.push_back(s->name);
      }
    }
    // A category covered in part is named too; one that received nothing is left out of the
    // summary.
    if (need < shortfall) to_names.push_back(o->name);
  }
  if (moves.empty()) return std::nullopt;

  const std::string next = shift_month(in.month, 1);
  json before = json::array(), after = json::array();
  // Walks the categories rather than the deltas, so rows come out in the budget's order. Each row
  // added to after has its counterpart added to before, at the same index.
  for (const auto& c : in.categories) {
    auto d = delta.find(c.id);
    if (d == delta.end() || d->second == 0) continue;
    const MonthLine* line = lines.count(c.id) ? lines.at(c.id) : nullptr;
    std::int64_t budgeted = line ? line->budgeted : 0;
    after.push_back(row(c.id, in.month, budgeted + d->second, "ai"));
    auto stored = in.this_month.find(c.id);
    before.push_back(stored == in.this_month.end()
                         ? row(c.id, in.month, nullptr, "user")
                         : row(c.id, in.month, stored->second.amount, stored->second.set_by));
    // If Eating out drops from 10000 to 6000 in April, May is given a row of 10000, or the lower
    // figure would carry on. The pin keeps whoever set the amount as its author, as it is not a
    // new decision. Amounts that come from the plan are not pinned.
    if (line && !line->from_plan && !in.next_month.count(c.id)) {
      after.push_back(row(c.id, next, budgeted, line->by_ai ? "ai" : "user"));
      before.push_back(row(c.id, next, nullptr, "user"));
    }
  }

  std::string reason;
  for (const auto& [o, shortfall] : over) {
    reason += (reason.empty() ? "" : "; ") + o->name + " is " + pounds(shortfall) +
              " over its budget for " + in.month_words;
  }
  // Shortfalls skipped as declined are in neither total, so they do not make a cover look partial.
  bool whole = total_moved == total_short;
  if (whole) {
    reason += ". Flexible categories are drawn on in the order set on the Budget page.";
  } else {
    reason += ". Only " + pounds(total_moved) +
              " could be found in flexible categories without going below what they have spent "
              "and still plan to.";
  }
  DetectedChange change;
  change.kind = "budget_move";
  change.confidence = whole ? 0.9 : 0.6;
  change.target = "month";
  change.target_id = in.month;
  change.data = {
      {"summary", (to_names.size() == 1 ? "Move " + pounds(total_moved) + " to " + to_names.front()
                                        : "Cover " + pounds(total_moved) + " of overspending in " +
                                              joined(to_names)) +
                      " from " + joined(from_names)},
      {"reason", reason},
      {"key", in.month},
      {"month", in.month},
      {"moves", moves},
      {"shortfalls", shortfalls},
      {"before", before},
      {"after", after}};
  return change;
}

}  // namespace tarvel::detect
