// Re-planning: when categories go over their budget for the month, cover the shortfall from
// flexible categories in their priority order, never from protected ones and never below what a
// category has already spent and its plan still expects. Protected categories change only by
// the user, so their own overspending is left to them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/detect/detect_types.h"
#include "budget/months/month_figures.h"

namespace tarvel::detect {

struct ReplanCategory {
  std::string id;
  std::string name;
  bool income = false;
  bool archived = false;
  bool flexible = false;
  bool is_protected = false;
  std::int64_t priority = 100;  // lower is drawn on first
};

// An amount stored for a category for exactly one month.
struct StoredMonthAmount {
  std::int64_t amount = 0;
  std::string set_by;  // "user" or "ai"
};

struct ReplanInput {
  std::string month;                                    // YYYY-MM
  std::string month_words;                              // "December 2026"
  std::vector<ReplanCategory> categories;               // in the budget's order
  std::vector<MonthLine> lines;                         // the month's figures, one per category
  std::map<std::string, StoredMonthAmount> this_month;  // amounts set for `month` itself
  std::map<std::string, StoredMonthAmount> next_month;  // amounts set for the month after
  // Shortfalls the user already turned down covering this month, by category: not offered
  // again unless the category has gone further over since.
  std::map<std::string, std::int64_t> declined;
};

// What a flexible category can give: what it has left, but never more than its amount for
// the month (a refund can leave more than was budgeted; an amount is never below nothing).
std::int64_t spare_of(std::int64_t left, std::int64_t budgeted);

// A change of kind "budget_move" about the month (`target` "month", `target_id` the month), or
// nothing when nothing is over or nothing can be moved. `data.moves` lists {amount, from, to};
// `data.after` the month amounts to set, each {category_id, month, amount, set_by "ai"}, and
// `data.before` what those rows were ({..., amount null} for a row that did not exist), so that
// undoing puts them back. An amount set for a month carries on into later months, so the month
// after is pinned to the amount in force before, where one was set and none is set for it yet.
// `data.shortfalls` maps each over category to its shortfall.
std::optional<DetectedChange> replan_month(const ReplanInput& input);

}  // namespace tarvel::detect
