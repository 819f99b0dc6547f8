// A whole budget's records, table by table, as plain column values: read out for a budget file
// and written back as a new budget. The tables and their columns are listed here, beside the
// schema they follow; nothing outside the store names them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

// One of a budget's own tables as a budget file carries it. `budget_id` is never among the
// columns: a row belongs to the budget its file is read into.
struct BudgetColumn {
  // kId: a record's id or a reference to one; kJson: JSON text, whose record ids go along
  // with the row's own; kBytes: a file's bytes, which a text file carries as base64.
  enum class Kind { kText, kInteger, kReal, kId, kJson, kBytes };
  std::string name;
  Kind kind = Kind::kText;
};

struct BudgetTable {
  std::string name;
  std::vector<BudgetColumn> columns;
  // The index of the named column; -1 when the table has none of that name.
  int column(const std::string& column_name) const;
};

// The budget's settings row ("budget"), then its tables in the order in which rows that refer
// to others come after the ones they name.
const std::vector<BudgetTable>& budget_tables();
// The table of that name; null when the file names one we do not keep.
const BudgetTable* budget_table(const std::string& name);

// A member as a budget file names them: by e-mail address, since user ids are the service's own.
struct FileMember {
  std::string email;
  std::string name;
  std::string role;
  std::string joined_at;
};

// Calls `row` for the budget's settings and then every row of each table in budget_tables()
// order, each table's rows in the order they were written; values follow the table's columns.
// False when there is no such budget.
bool for_each_budget_row(
    Db& db, const std::string& budget_id,
    const std::function<void(const BudgetTable&, const std::vector<DbValue>&)>& row);
std::vector<FileMember> budget_file_members(Db& db, const std::string& budget_id);

// For a connection of its own that is to write a whole budget in one transaction: its pages are
// kept in memory (up to 1 GiB) until the commit, instead of spilling to the log and back for
// every index the rows touch.
void hold_whole_budget_in_memory(Db& db);

// Writes a budget's rows; each table's statement is prepared once for each set of columns.
class BudgetRowWriter {
 public:
  BudgetRowWriter(Db& db, std::string budget_id) : db_(db), budget_id_(std::move(budget_id)) {}
  // `columns` are among the table's own; the rest take their defaults. For "budget" the row
  // makes the budget itself, with the writer's budget id.
  void write(const BudgetTable& table, const std::vector<std::string>& columns,
             const std::vector<DbValue>& values);

 private:
  Db& db_;
  std::string budget_id_;
  std::map<std::string, Statement> prepared_;
};

}  // namespace tarvel::store
