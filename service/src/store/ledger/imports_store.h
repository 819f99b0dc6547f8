// Statement imports in the database: the import records, the uploaded files (kept 90 days),
// remembered CSV layouts, and the account facts and transactions that adding and undoing an
// import read and write. Plain values in and out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel {

struct ImportRecord {
  std::string id;
  std::string budget_id;
  std::string account_id;  // "" when the account was deleted
  std::string filename;
  std::string kind;
  std::string status;
  std::string message;
  std::string created_at;
  nlohmann::json stats = nlohmann::json::object();
  nlohmann::json statement;  // null, or {opening, closing}
  // What the current state needs: the rows waiting in `check`, the columns in `mapping`.
  nlohmann::json detail = nlohmann::json::object();
};

void insert_import(Db& db, const ImportRecord& record);
// Writes the record's status, message, stats, statement and detail.
void save_import(Db& db, const ImportRecord& record);
std::optional<ImportRecord> find_import(Db& db, const std::string& budget_id,
                                        const std::string& id);
// Newest first; without `detail`.
std::vector<ImportRecord> list_imports(Db& db, const std::string& budget_id);
std::vector<std::string> import_ids_in_status(Db& db, const std::string& budget_id,
                                              const std::string& status);

// Imports, in any budget, whose rows were being added a batch at a time when the service
// stopped (still "reading", marked as adding).
std::vector<ImportRecord> unfinished_adds(Db& db);

// Forgets an import that never came to be (its upload failed): the record and its file.
void delete_import(Db& db, const std::string& import_id);

void store_import_file(Db& db, const std::string& import_id, const std::string& bytes);
std::optional<std::string> load_import_file(Db& db, const std::string& import_id);
// Deletes the files uploaded before `cutoff` (a timestamp); the records stay. Answers how many.
std::int64_t delete_files_before(Db& db, const std::string& cutoff);
// How many statement files a budget keeps, and their bytes in all.
struct StoredFiles {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};
StoredFiles stored_files_of(Db& db, const std::string& budget_id);

// CSV layouts remembered by the key of their header.
std::optional<nlohmann::json> find_layout(Db& db, const std::string& budget_id,
                                          const std::string& key);
void remember_layout(Db& db, const std::string& budget_id, const std::string& key,
                     const nlohmann::json& mapping);

struct AccountStart {
  std::int64_t opening_pence = 0;
  std::string opening_date;
  bool known = true;  // false while the balance waits for the account's first statement
};
std::optional<AccountStart> account_start(Db& db, const std::string& budget_id,
                                          const std::string& account_id);
void move_account_start(Db& db, const std::string& account_id, const AccountStart& start);
// The account's balance at the end of `date`: its opening balance and every transaction after
// the opening date up to that day.
std::int64_t account_balance_on(Db& db, const std::string& account_id, const std::string& date);
// The sum of the account's transactions dated after `after` and up to `up_to`.
std::int64_t account_sum_between(Db& db, const std::string& account_id, const std::string& after,
                                 const std::string& up_to);

struct StoredTransaction {
  std::string id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::string bank_id;
};
// The account's transactions dated from `from` to `to`, both included.
std::vector<StoredTransaction> account_transactions(Db& db, const std::string& account_id,
                                                    const std::string& from, const std::string& to);
// Adds an import's rows, uncategorised (each row's id is set by the caller).
void insert_imported_transactions(Db& db, const std::string& budget_id,
                                  const std::string& account_id, const std::string& import_id,
                                  const std::vector<StoredTransaction>& rows);
// Removes the transactions an import added and every change recorded about them or about the
// import; ends transfers they were part of. Answers how many transactions went.
// The transactions an import found already in the budget and so did not add again.
void record_relied_on(Db& db, const std::string& import_id, const std::vector<std::string>& ids);
// Hands the transactions of an import that another added import relies on over to that import,
// so that undoing the first leaves them. Answers how many were handed over.
std::int64_t hand_over_relied_on(Db& db, const std::string& budget_id,
                                 const std::string& import_id);
std::int64_t remove_import_transactions(Db& db, const std::string& budget_id,
                                        const std::string& import_id);

}  // namespace tarvel
