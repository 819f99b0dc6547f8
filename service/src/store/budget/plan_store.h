// The plan's storage: planned items, the payments linked to them, and what matching reads and
// writes. Schedules are kept as JSON text; the engines in budget/ read them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.h"

namespace tarvel {

struct PlannedRecord {
  std::string id;
  std::string budget_id;
  std::string name;
  std::int64_t amount = 0;
  bool active = true;
  std::string created_by = "user";
  nlohmann::json schedule = nlohmann::json::object();
  std::optional<std::string> category_id;
  std::optional<std::string> account_id;
  std::string match;
  double tolerance_pct = 10;
};

// In the order the page lists them: by name.
std::vector<PlannedRecord> load_planned_items(Db& db, const std::string& budget_id);
std::optional<PlannedRecord> find_planned_item(Db& db, const std::string& budget_id,
                                               const std::string& id);
void insert_planned_item(Db& db, const PlannedRecord& item);
void update_planned_item(Db& db, const PlannedRecord& item);
// Removes the item; the payments linked to it stay, unlinked, and its matches still waiting for
// review are turned down.
void delete_planned_item(Db& db, const std::string& budget_id, const std::string& id);

// A transaction linked to a planned item.
struct LinkedPayment {
  std::string transaction_id;
  std::string planned_id;
  std::string date;
  std::optional<std::string> planned_date;
  std::int64_t amount = 0;
};
// Linked transactions dated within [from, to] (YYYY-MM-DD texts).
std::vector<LinkedPayment> linked_payments(Db& db, const std::string& budget_id,
                                           const std::string& from, const std::string& to);
// Each item's latest linked payment.
std::vector<LinkedPayment> last_payments(Db& db, const std::string& budget_id);

// A transaction that no planned item has claimed yet.
struct OpenPayment {
  std::string id;
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::optional<std::string> category_id;
  std::string cat_source;
  std::optional<double> cat_confidence;
};
// Those among `ids` that are in the budget, unlinked and not transfers.
std::vector<OpenPayment> open_payments(Db& db, const std::string& budget_id,
                                       const std::vector<std::string>& ids);
// All unlinked, non-transfer transactions dated on or after `from`.
std::vector<OpenPayment> open_payments_since(Db& db, const std::string& budget_id,
                                             const std::string& from);

// (planned id, due date) already paid by a linked transaction, for due dates from `from` to
// `to` (inclusive).
std::set<std::pair<std::string, std::string>> paid_due_dates(Db& db, const std::string& budget_id,
                                                             const std::string& from,
                                                             const std::string& to);
// (transaction id, planned id) pairs that matching must not offer again: matches waiting for
// review, turned down or undone.
// Only pairs of the given transactions are answered (with many of them, possibly others too).
std::set<std::pair<std::string, std::string>> refused_matches(
    Db& db, const std::string& budget_id, const std::vector<std::string>& transaction_ids);

// Links transactions to planned items' due dates; each gets its item's category when it has
// none (chosen by the plan).
struct PaymentLink {
  std::string transaction_id;
  std::string planned_id;
  std::string planned_date;
  std::optional<std::string> category_id;
};
void link_payments(Db& db, const std::vector<PaymentLink>& links);

// When the budget's first planned item still in the plan was made (an ISO 8601 time); none
// while nothing is planned.
std::optional<std::string> plan_started_at(Db& db, const std::string& budget_id);

// The budget settings the plan reads.
struct PlanSettings {
  int late_days = 3;
  int month_start = 1;
};
PlanSettings plan_settings(Db& db, const std::string& budget_id);

}  // namespace tarvel
