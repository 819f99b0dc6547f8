// A budget's accounts as stored, with balances, counts and latest dates from their transactions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

struct AccountRow {
  std::string id;
  std::string name;
  std::string kind;
  std::string bank;
  std::int64_t opening_pence = 0;
  std::string opening_date;
  bool archived = false;
  std::int64_t count = 0;                // transactions in the account
  std::optional<std::string> last_date;  // of the latest transaction
  std::int64_t balance = 0;              // the opening balance and everything after its date
  bool opening_known = true;  // false until a balance is typed in or read from a statement
};

struct NewAccount {
  std::string id;
  std::string budget_id;
  std::string name;
  std::string kind;
  std::string bank;
  std::int64_t opening_pence = 0;
  std::string opening_date;
  bool opening_known = true;
  std::string created_at;
};

// The fields to change; absent ones stay as they are.
struct AccountChange {
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<std::string> bank;
  std::optional<std::int64_t> opening_pence;  // a typed balance, which is then known
  std::optional<std::string> opening_date;
  std::optional<bool> archived;
};

// The budget's accounts: active ones first, then in the order they were added.
std::vector<AccountRow> accounts_of(Db& db, const std::string& budget_id);
// True when the account belongs to the budget.
bool account_in_budget(Db& db, const std::string& budget_id, const std::string& account_id);
std::int64_t account_count(Db& db, const std::string& budget_id);
void insert_account(Db& db, const NewAccount& account);
void update_account(Db& db, const std::string& account_id, const AccountChange& change);
bool account_has_transactions(Db& db, const std::string& account_id);
void remove_account(Db& db, const std::string& account_id);

}  // namespace tarvel::store
