/*
 * Keeps the amounts set for categories and sums transactions by category, leaving the grouping to
 * SQL. An amount is stored once, under the month it starts in, and the read picks the latest one
 * at or before the month asked for. A saved amount therefore carries into later months until a
 * newer row takes over.
 */
#include "store/budget/months_store.h"

#include "base/dates.h"

namespace tarvel {

// With rows for 2024-01 and 2024-04, asking for 2024-03 yields the 2024-01 row. Months compare as
// text, which works because YYYY-MM sorts by time. A category with nothing set by then has no
// entry.
std::vector<StoredAmount> load_amounts_in_force(Db& db, const std::string& budget_id,
                                                const std::string& month) {
  // SQLite takes the other columns from the row that holds the MAX; PostgreSQL says which row.
  auto stmt =
      db.prepare(db.engine() == DbEngine::kSqlite
                     ? "SELECT category_id, MAX(month), amount, set_by FROM month_amounts "
                       "WHERE budget_id = ? AND month <= ? GROUP BY category_id"
                     : "SELECT DISTINCT ON (category_id) category_id, month, amount, set_by "
                       "FROM month_amounts WHERE budget_id = ? AND month <= ? "
                       "ORDER BY category_id, month DESC");
  stmt.bind(1, budget_id).bind(2, month);
  std::vector<StoredAmount> list;
  while (stmt.step()) {
    list.push_back({stmt.text(0), stmt.text(1), stmt.integer(2), stmt.text(3)});
  }
  return list;
}

// Saving again for the same category and month overwrites the amount, who set it and when; the
// row's budget_id stays as first stored.
void save_amount(Db& db, const std::string& budget_id, const StoredAmount& amount) {
  db.prepare(
        "INSERT INTO month_amounts (budget_id, category_id, month, amount, set_by, set_at) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (category_id, month) DO UPDATE SET "
        "amount = excluded.amount, set_by = excluded.set_by, set_at = excluded.set_at")
      .bind(1, budget_id)
      .bind(2, amount.category_id)
      .bind(3, amount.month)
      .bind(4, amount.amount)
      .bind(5, amount.set_by)
      .bind(6, now_timestamp())
      .run();
}

namespace {

CategoryTotal read_total(const Statement& row, int first) {
  // Transactions without a category form one group whose id is null, returned as an empty string.
  return {row.is_null(first) ? std::string() : row.text(first), row.integer(first + 1),
          row.integer(first + 2), row.integer(first + 3)};
}

}  // namespace

std::vector<CategoryTotal> load_category_totals(Db& db, const std::string& budget_id,
                                                const std::string& from, const std::string& to) {
  // Amounts of -500, -300 and 1000 give net 200, money out 800 and count 3.
  auto stmt = db.prepare(
      "SELECT category_id, SUM(amount), -SUM(CASE WHEN amount < 0 THEN amount ELSE 0 END), "
      "COUNT(*) FROM transactions "
      "WHERE budget_id = ? AND date BETWEEN ? AND ? AND transfer_id IS NULL "
      "GROUP BY category_id");
  stmt.bind(1, budget_id).bind(2, from).bind(3, to);
  std::vector<CategoryTotal> list;
  while (stmt.step()) list.push_back(read_total(stmt, 0));
  return list;
}

int load_month_start(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT month_start FROM budgets WHERE id = ?");
  stmt.bind(1, budget_id);
  // An unknown budget gets the first of the month.
  return stmt.step() ? static_cast<int>(stmt.integer(0)) : 1;
}

}  // namespace tarvel
