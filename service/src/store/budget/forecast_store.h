// What the forecast and the home summary read that no other store module gives: the accounts with
// today's balances, oldest first, and the home page's counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel {

struct AccountBalance {
  std::string id;
  std::string name;
  std::string kind;
  bool archived = false;
  // The opening balance plus every transaction after the opening date, as the accounts list
  // shows it.
  std::int64_t balance = 0;
};

// Oldest first (the order they were made).
std::vector<AccountBalance> load_account_balances(Db& db, const std::string& budget_id);

// Every amount set for the budget's categories for a month up to `last_month` (YYYY-MM): the
// month engine takes, for each month, the latest at or before it.
struct SetAmount {
  std::string category_id;
  std::string month;
  std::int64_t amount = 0;
  bool by_ai = false;
};
std::vector<SetAmount> load_amounts_through(Db& db, const std::string& budget_id,
                                            const std::string& last_month);

// Which getting-started steps have been done, and whether the budget holds anything yet.
struct SetupState {
  bool accounts = false;
  bool transactions = false;
  bool imported = false;
  bool planned = false;
  bool amounts = false;
};
SetupState load_setup_state(Db& db, const std::string& budget_id);

// Jobs of the budget waiting or running.
bool jobs_working(Db& db, const std::string& budget_id);

// The latest note: the newest change of kind "summary", if any. Its data holds `text` and
// `period` ("month" or "week"); a note written without the AI has an actor other than "ai".
struct StoredNote {
  std::string text;
  std::string kind;  // "month" or "week"
  std::string at;
  std::string by;  // "ai" or "plain"
};
std::optional<StoredNote> load_latest_note(Db& db, const std::string& budget_id);

}  // namespace tarvel
