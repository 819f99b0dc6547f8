// What the AI's detectors read (transactions with their plan and transfer links, what the
// change log already holds of their kinds) and the writes that applying and undoing their
// changes need that no other store module gives: a month's own amounts, and notes written once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/change_log.h"
#include "store/db.h"

namespace tarvel {

struct DetectRow {
  std::string id;
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::optional<std::string> category_id;
  std::optional<std::string> planned_id;
  std::optional<std::string> planned_date;
  bool transfer = false;
};

// The budget's transactions dated within [from, to], oldest first.
std::vector<DetectRow> load_detect_rows_between(Db& db, const std::string& budget_id,
                                                const std::string& from, const std::string& to);
// Those of `ids` that are in the budget, in the order given.
std::vector<DetectRow> load_detect_rows(Db& db, const std::string& budget_id,
                                        const std::vector<std::string>& ids);

// The transactions named by the budget's transfer changes (either side), whatever their status.
std::set<std::string> transfer_change_transactions(Db& db, const std::string& budget_id);
// The `data.key` of every change of the kind, whatever its status.
std::set<std::string> change_keys(Db& db, const std::string& budget_id, const std::string& kind);
// Whether a change of the kind about `target_id` waits for review.
bool proposed_change_exists(Db& db, const std::string& budget_id, const std::string& kind,
                            const std::string& target_id);
// For the month's re-planning changes that were turned down or undone: each category's largest
// shortfall they covered (`data.shortfalls`).
std::map<std::string, std::int64_t> declined_shortfalls(Db& db, const std::string& budget_id,
                                                        const std::string& month);

// The amounts set for exactly this month (not those carried on from earlier ones).
struct MonthRow {
  std::int64_t amount = 0;
  std::string set_by;
};
std::map<std::string, MonthRow> load_month_rows(Db& db, const std::string& budget_id,
                                                const std::string& month);
// Removes the category's amount for the month, so the one before carries on again.
void delete_month_amount(Db& db, const std::string& budget_id, const std::string& category_id,
                         const std::string& month);

// Stores a note unless one of the same `data.period` and `data.key` is already in the budget's
// change log; answers whether it was stored. The schema holds each once, so two writers racing
// still write one.
bool record_note_once(Db& db, const ChangeRecord& note);

// Budgets that want notes: their id, the day their months start and the day they were made.
struct NoteBudget {
  std::string id;
  int month_start = 1;
  std::string created;  // YYYY-MM-DD
};
std::vector<NoteBudget> budgets_wanting_notes(Db& db);

}  // namespace tarvel
