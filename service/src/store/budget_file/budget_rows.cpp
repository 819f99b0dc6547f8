/*
 * Copies a budget's rows out and in, driven by one fixed list of tables and columns from which
 * both the SELECT and the INSERT texts are built. Reading walks that list in order and hands each
 * row to a callback; BudgetRowWriter takes rows of the same shape and stores them under its own
 * budget id. Rows should be written in the list's order, so that the budget exists before its
 * contents and a row follows the ones it refers to. Most tables hold a budget_id of their own,
 * while two reach the budget only through their import, and both directions treat those apart.
 */
#include "store/budget_file/budget_rows.h"

#include <algorithm>

namespace tarvel::store {

namespace {

using Kind = BudgetColumn::Kind;

// These shorthands fix each column's kind, which decides how for_each_budget_row fetches its
// value.
BudgetColumn text(const char* name) { return {name, Kind::kText}; }
BudgetColumn integer(const char* name) { return {name, Kind::kInteger}; }
BudgetColumn real(const char* name) { return {name, Kind::kReal}; }
BudgetColumn ref(const char* name) { return {name, Kind::kId}; }
BudgetColumn json_text(const char* name) { return {name, Kind::kJson}; }
BudgetColumn bytes(const char* name) { return {name, Kind::kBytes}; }

// The FROM and WHERE of a table's rows of one budget (bound as ?1), ordered as written. Rows of
// the statement files and an import's reliance belong to the budget through their import.
std::string rows_of_budget(const std::string& table) {
  // The file's name for this table is "budget", while the schema calls it budgets; the writer
  // makes the same translation. Its own id is the budget id, so it yields one row at most.
  if (table == "budget") return " FROM budgets t WHERE t.id = ?1";
  if (table == "statement_files" || table == "import_reliance") {
    return " FROM " + table +
           " t JOIN statement_imports i ON i.id = t.import_id WHERE i.budget_id = ?1 "
           "ORDER BY i.rowid, t.rowid";
  }
  return " FROM " + table + " t WHERE t.budget_id = ?1 ORDER BY t.rowid";
}

// Also true for "budget", whose row holds the budget id in its id column instead; the writer
// checks for that table first when it names the column.
bool has_budget_id(const std::string& table) {
  return table != "statement_files" && table != "import_reliance";
}

}  // namespace

// Names are compared exactly, letter case included. The index found is also the position of the
// column's value in the rows that for_each_budget_row hands out.
int BudgetTable::column(const std::string& column_name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == column_name) return static_cast<int>(i);
  }
  return -1;
}

// The order carries meaning. "budget" has to stay first because for_each_budget_row decides after
// the first table whether the budget exists. Groups precede categories, planned items and imports
// precede transactions, and import_reliance follows both tables it refers to. The list is built on
// first use and lives until the program ends, so pointers from budget_table stay valid.
const std::vector<BudgetTable>& budget_tables() {
  static const std::vector<BudgetTable> all = {
      {"budget",
       {text("name"), integer("personal"), integer("terms"), integer("set_up"),
        integer("month_start"), integer("ai_auto"), real("ai_threshold"), integer("replan"),
        integer("summaries"), integer("unexpected_pence"), integer("late_days"),
        text("created_at")}},
      {"category_groups", {ref("id"), text("name"), integer("position")}},
      {"categories",
       {ref("id"), ref("group_id"), text("name"), text("kind"), integer("archived"),
        integer("flexible"), integer("protected"), integer("priority"), integer("position")}},
      {"accounts",
       {ref("id"), text("name"), text("kind"), text("bank"), integer("opening_pence"),
        text("opening_date"), integer("archived"), text("created_at"), integer("opening_known")}},
      {"statement_imports",
       {ref("id"), ref("account_id"), text("filename"), text("kind"), text("status"),
        text("created_at"), text("message"), json_text("stats"), json_text("statement"),
        json_text("detail")}},
      {"statement_files", {ref("import_id"), bytes("bytes"), text("uploaded_at")}},
      {"import_layouts", {text("header_key"), json_text("mapping"), text("updated_at")}},
      {"planned_items",
       {ref("id"), text("name"), integer("amount"), integer("active"), text("created_by"),
        json_text("schedule"), ref("category_id"), ref("account_id"), text("match_text"),
        real("tolerance_pct"), text("created_at")}},
      {"transactions",
       {ref("id"), ref("account_id"), text("date"), integer("amount"), text("payee"),
        text("description"), text("memo"), ref("category_id"), text("cat_source"),
        real("cat_confidence"), text("review"), ref("planned_id"), text("planned_date"),
        ref("transfer_id"), text("source"), ref("import_id"), text("created_at"), text("bank_id")}},
      {"import_reliance", {ref("import_id"), ref("transaction_id")}},
      {"month_amounts",
       {ref("category_id"), text("month"), integer("amount"), text("set_by"), text("set_at")}},
      {"rules",
       {ref("id"), text("text"), text("op"), integer("amount_min"), integer("amount_max"),
        ref("account_id"), ref("category_id"), text("source"), integer("hits"), text("created_at"),
        text("updated_at")}},
      {"ai_changes",
       {ref("id"), text("kind"), text("status"), text("actor"), real("confidence"), text("at"),
        text("target"), ref("target_id"), json_text("data")}},
  };
  return all;
}

const BudgetTable* budget_table(const std::string& name) {
  const auto& all = budget_tables();
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.name == name; });
  return it == all.end() ? nullptr : &*it;
}

bool for_each_budget_row(
    Db& db, const std::string& budget_id,
    const std::function<void(const BudgetTable&, const std::vector<DbValue>&)>& row) {
  bool found = false;
  for (const auto& table : budget_tables()) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      // The t. prefix keeps names unambiguous where the query joins statement_imports. For
      // import_reliance the text begins "SELECT t.import_id, t.transaction_id FROM import_reliance
      // t JOIN".
      sql += (i ? ", t." : "t.") + table.columns[i].name;
    }
    sql += rows_of_budget(table.name);
    auto stmt = db.prepare(sql);
    stmt.bind(1, budget_id);
    // One buffer serves all rows of a table and is overwritten by the next, so a callback that
    // wants to keep values must copy them.
    std::vector<DbValue> values(table.columns.size());
    while (stmt.step()) {
      if (table.name == "budget") found = true;
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        int c = static_cast<int>(i);
        // Null is tested before the kind, so that an empty column stays null instead of becoming 0
        // or an empty text.
        if (stmt.is_null(c)) {
          values[i] = nullptr;
        } else if (table.columns[i].kind == Kind::kInteger) {
          values[i] = stmt.integer(c);
        } else if (table.columns[i].kind == Kind::kReal) {
          values[i] = stmt.real(c);
        } else {
          values[i] = stmt.text(c);
        }
      }
      row(table, values);
    }
    // With no settings row the walk ends after the first table, before the callback has been
    // called at all.
    if (!found) return false;
  }
  return true;
}

std::vector<FileMember> budget_file_members(Db& db, const std::string& budget_id) {
  // Members who joined at the same time are ordered by e-mail address, which keeps the output
  // stable.
  auto stmt = db.prepare(
      "SELECT u.email, u.name, m.role, m.joined_at FROM members m JOIN users u ON u.id = "
      "m.user_id WHERE m.budget_id = ? ORDER BY m.joined_at, u.email");
  stmt.bind(1, budget_id);
  std::vector<FileMember> out;
  while (stmt.step()) out.push_back({stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3)});
  return out;
}

void hold_whole_budget_in_memory(Db& db) {
  // PostgreSQL's server keeps its own cache.
  if (db.engine() == DbEngine::kSqlite) db.exec_fixed("PRAGMA cache_size = -1048576");
}

// `values` must run parallel to `columns`, one value for each name in the same order. The lengths
// are not compared here.
void BudgetRowWriter::write(const BudgetTable& table, const std::vector<std::string>& columns,
                            const std::vector<DbValue>& values) {
  // The key is the table and its columns in order, such as "month_amounts,category_id,month". The
  // same columns in another order get a statement of their own, because the order sets which
  // parameter each value goes to.
  std::string key = table.name;
  for (const auto& c : columns) key += "," + c;
  auto it = prepared_.find(key);
  if (it == prepared_.end()) {
    // Column names come from the table's own list (checked by the caller), never from a file.
    for (const auto& c : columns) {
      // The names are joined into the SQL text, where they cannot be bound as parameters, so one
      // outside the table's list stops the write before anything is prepared. A cached key has
      // already passed this check.
      if (table.column(c) < 0) throw DbError("no column " + c + " in " + table.name);
    }
    bool is_budget = table.name == "budget";
    std::string names = is_budget ? "id" : (has_budget_id(table.name) ? "budget_id" : "");
    std::string marks = names.empty() ? "" : "?1";
    // When a budget id column leads, it takes ?1 and the rest count from ?2: "INSERT INTO
    // import_layouts (budget_id, header_key) VALUES (?1, ?2)". Without it they count from ?1, as
    // in "INSERT INTO statement_files (import_id, bytes) VALUES (?1, ?2)".
    int n = names.empty() ? 0 : 1;
    for (const auto& c : columns) {
      names += (names.empty() ? "" : ", ") + c;
      marks += (marks.empty() ? "?" : ", ?") + std::to_string(++n);
    }
    std::string sql = "INSERT INTO " + std::string(is_budget ? "budgets" : table.name) + " (" +
                      names + ") VALUES (" + marks + ")";
    it = prepared_.emplace(key, db_.prepare(sql)).first;
  }
  Statement& stmt = it->second;
  // A cached statement may have run for an earlier row and must be reset before it is bound again.
  stmt.reset();
  bool with_budget = table.name == "budget" || has_budget_id(table.name);
  // Must agree with the numbering used when the text was built, or each value would land one
  // column off.
  int first = with_budget ? 2 : 1;
  if (with_budget) stmt.bind(1, budget_id_);
  for (std::size_t i = 0; i < values.size(); ++i) stmt.bind(first + static_cast<int>(i), values[i]);
  stmt.run();
}

}  // namespace tarvel::store
