// The change log: every change that the AI, the plan matching or the automatic checks made or
// propose, with what is needed to approve, reject or undo it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel {

// One change. `data` holds `summary` (one line for people), optionally `reason`, and whatever
// the change's kind needs to be applied or taken back (`before`, `after`, ...).
struct ChangeRecord {
  std::string id;  // made by record_change when empty
  std::string budget_id;
  std::string kind;    // categorise, match, transfer, duplicate, planned_new, ...
  std::string status;  // applied, proposed, approved, rejected, undone
  std::string actor;   // "ai", "plan", or the rule or check that made it
  std::optional<double> confidence;
  std::string at;  // ISO 8601 UTC; now when empty
  std::string target;
  std::string target_id;
  nlohmann::json data = nlohmann::json::object();
};

// The record as the client reads it.
nlohmann::json change_json(const ChangeRecord& change);

// Stores a change and answers its id. Call inside the transaction of the write it describes.
std::string record_change(Db& db, const ChangeRecord& change);
// Stores many with one statement (a whole statement's matches); answers their ids in order.
std::vector<std::string> record_changes(Db& db, const std::vector<ChangeRecord>& changes);

std::optional<ChangeRecord> find_change(Db& db, const std::string& budget_id,
                                        const std::string& id);

// Each filter applies when set; `limit` 0 means no limit.
struct ChangeFilters {
  std::optional<std::string> status;
  std::optional<std::string> kind;
  std::optional<std::string> actor;
  std::optional<std::string> target;
  std::optional<std::string> target_id;
  bool newest_first = true;
  std::int64_t limit = 0;
};
std::vector<ChangeRecord> list_changes(Db& db, const std::string& budget_id,
                                       const ChangeFilters& filters);

// The changes about one thing (a transaction, a planned item), oldest first.
std::vector<ChangeRecord> changes_for_target(Db& db, const std::string& budget_id,
                                             const std::string& target,
                                             const std::string& target_id);

std::int64_t count_changes(Db& db, const std::string& budget_id, const std::string& status);

// Moves a change to another status; false when the budget has no such change.
bool set_change_status(Db& db, const std::string& budget_id, const std::string& id,
                       const std::string& status);

}  // namespace tarvel
