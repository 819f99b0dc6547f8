/*
 * Stores planned items and ties transactions to them through planned_id and planned_date on the
 * transaction row. Candidates for matching come from the two open_payments queries, pairs to skip
 * come from refused_matches, and link_payments writes the chosen links. Once linked, a transaction
 * drops out of the open queries and shows up in linked_payments, last_payments and paid_due_dates
 * instead. Deleting an item reverses this by clearing both link columns, so its transactions
 * become open again unless they are transfers.
 */
#include "store/budget/plan_store.h"

#include "base/dates.h"

namespace tarvel {

namespace {

using nlohmann::json;

// read_item reads these by position, so a column added or moved here must change there too: id is
// 0, tolerance_pct is 10.
constexpr const char* kItemColumns =
    "id, budget_id, name, amount, active, created_by, schedule, category_id, account_id, "
    "match_text, tolerance_pct";

PlannedRecord read_item(const Statement& row) {
  PlannedRecord r;
  r.id = row.text(0);
  r.budget_id = row.text(1);
  r.name = row.text(2);
  r.amount = row.integer(3);
  r.active = row.integer(4) != 0;
  r.created_by = row.text(5);
  // Parsing with exceptions turned off yields a discarded value for malformed text. That is not an
  // object, so it becomes an empty schedule, as would valid JSON such as an array, and one bad row
  // cannot stop the whole list from loading.
  json schedule = json::parse(row.text(6), nullptr, false);
  r.schedule = schedule.is_object() ? std::move(schedule) : json::object();
  r.category_id = row.optional_text(7);
  r.account_id = row.optional_text(8);
  r.match = row.text(9);
  r.tolerance_pct = row.real(10);
  return r;
}

// The order is the one read_open counts on, from id at 0 to cat_confidence at 8.
constexpr const char* kOpenColumns =
    "id, account_id, date, amount, payee, description, category_id, cat_source, cat_confidence";

OpenPayment read_open(const Statement& row) {
  OpenPayment p{row.text(0), row.text(1),          row.text(2), row.integer(3), row.text(4),
                row.text(5), row.optional_text(6), row.text(7), std::nullopt};
  // A null confidence stays empty rather than turning into 0, so "no confidence recorded" and "no
  // confidence at all" remain distinct.
  if (!row.is_null(8)) p.cat_confidence = row.real(8);
  return p;
}

}  // namespace

std::vector<PlannedRecord> load_planned_items(Db& db, const std::string& budget_id) {
  // Sorting ignores letter case, and the id settles equal names so that the order is the same on
  // each load.
  auto stmt = db.prepare(std::string("SELECT ") + kItemColumns +
                         " FROM planned_items WHERE budget_id = ? ORDER BY lower(name), id");
  stmt.bind(1, budget_id);
  std::vector<PlannedRecord> out;
  while (stmt.step()) out.push_back(read_item(stmt));
  return out;
}

// The budget is part of the lookup: an id that belongs to another budget gives the same empty
// result as one that does not exist.
std::optional<PlannedRecord> find_planned_item(Db& db, const std::string& budget_id,
                                               const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kItemColumns +
                         " FROM planned_items WHERE id = ? AND budget_id = ?");
  stmt.bind(1, id).bind(2, budget_id);
  if (!stmt.step()) return std::nullopt;
  return read_item(stmt);
}

// The caller supplies the id. The creation time is taken here, not from the record, and
// plan_started_at later reads the earliest of these times.
void insert_planned_item(Db& db, const PlannedRecord& item) {
  db.prepare(
        "INSERT INTO planned_items (id, budget_id, name, amount, active, created_by, schedule, "
        "category_id, account_id, match_text, tolerance_pct, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, item.id)
      .bind(2, item.budget_id)
      .bind(3, item.name)
      .bind(4, item.amount)
      .bind(5, item.active)
      .bind(6, item.created_by)
      .bind(7, item.schedule.dump())
      .bind(8, item.category_id)
      .bind(9, item.account_id)
      .bind(10, item.match)
      .bind(11, item.tolerance_pct)
      .bind(12, now_timestamp())
      .run();
}

// Writes all the editable fields at once, so the record must be complete: an empty category_id or
// account_id clears the stored one. created_by and created_at are left as they were, and an id not
// in this budget changes nothing.
void update_planned_item(Db& db, const PlannedRecord& item) {
  db.prepare(
        "UPDATE planned_items SET name = ?, amount = ?, active = ?, schedule = ?, category_id = ?, "
        "account_id = ?, match_text = ?, tolerance_pct = ? WHERE id = ? AND budget_id = ?")
      .bind(1, item.name)
      .bind(2, item.amount)
      .bind(3, item.active)
      .bind(4, item.schedule.dump())
      .bind(5, item.category_id)
      .bind(6, item.account_id)
      .bind(7, item.match)
      .bind(8, item.tolerance_pct)
      .bind(9, item.id)
      .bind(10, item.budget_id)
      .run();
}

// Works from the references towards the item: first the transactions let go of it, then the
// proposals naming it are closed, and last the row itself goes. No transaction is then left
// pointing at an id that is gone.
void delete_planned_item(Db& db, const std::string& budget_id, const std::string& id) {
  db.prepare(
        "UPDATE transactions SET planned_id = NULL, planned_date = NULL "
        "WHERE budget_id = ? AND planned_id = ?")
      .bind(1, budget_id)
      .bind(2, id)
      .run();
  // The item's id sits inside the JSON of the change, hence the json_extract. Only proposals still
  // waiting are touched; matches already decided keep their status as a record.
  db.prepare(
        "UPDATE ai_changes SET status = 'rejected' WHERE budget_id = ? AND kind = 'match' "
        "AND status = 'proposed' AND json_extract(data, '$.after.planned_id') = ?")
      .bind(1, budget_id)
      .bind(2, id)
      .run();
  db.prepare("DELETE FROM planned_items WHERE id = ? AND budget_id = ?")
      .bind(1, id)
      .bind(2, budget_id)
      .run();
}

std::vector<LinkedPayment> linked_payments(Db& db, const std::string& budget_id,
                                           const std::string& from, const std::string& to) {
  // The span applies to the day of the transaction, not to the due date it pays. A payment made on
  // 2024-02-01 for a due date of 2024-01-31 is found under February; paid_due_dates looks at it
  // the other way round. Rows of the same day follow rowid.
  auto stmt = db.prepare(
      "SELECT id, planned_id, date, planned_date, amount FROM transactions "
      "WHERE budget_id = ? AND planned_id IS NOT NULL AND date BETWEEN ? AND ? "
      "ORDER BY date, rowid");
  stmt.bind(1, budget_id).bind(2, from).bind(3, to);
  std::vector<LinkedPayment> out;
  while (stmt.step()) {
    out.push_back(
        {stmt.text(0), stmt.text(1), stmt.text(2), stmt.optional_text(3), stmt.integer(4)});
  }
  return out;
}

// There is one row for each item that has a linked payment, however old. Items never paid are
// absent, so a caller has to treat a missing planned_id as "no payment yet".
std::vector<LinkedPayment> last_payments(Db& db, const std::string& budget_id) {
  // SQLite takes the bare columns from the row that holds the MAX; PostgreSQL says which row.
  auto stmt =
      db.prepare(db.engine() == DbEngine::kSqlite
                     ? "SELECT id, planned_id, MAX(date), planned_date, amount FROM transactions "
                       "WHERE budget_id = ? AND planned_id IS NOT NULL GROUP BY planned_id"
                     : "SELECT DISTINCT ON (planned_id) id, planned_id, date, planned_date, amount "
                       "FROM transactions WHERE budget_id = ? AND planned_id IS NOT NULL "
                       "ORDER BY planned_id, date DESC, rowid");
  stmt.bind(1, budget_id);
  std::vector<LinkedPayment> out;
  while (stmt.step()) {
    out.push_back(
        {stmt.text(0), stmt.text(1), stmt.text(2), stmt.optional_text(3), stmt.integer(4)});
  }
  return out;
}

// The result follows the order of `ids`, and an id given twice comes back twice. Ids that are
// unknown, already linked, part of a transfer or in another budget are skipped silently, so the
// result can be shorter than the input.
std::vector<OpenPayment> open_payments(Db& db, const std::string& budget_id,
                                       const std::vector<std::string>& ids) {
  auto stmt = db.prepare(std::string("SELECT ") + kOpenColumns +
                         " FROM transactions WHERE id = ? AND budget_id = ? "
                         "AND planned_id IS NULL AND transfer_id IS NULL");
  std::vector<OpenPayment> out;
  for (const auto& id : ids) {
    // One prepared statement serves all the ids; it must be reset before new values are bound for
    // the next run.
    stmt.reset();
    stmt.bind(1, id).bind(2, budget_id);
    if (stmt.step()) out.push_back(read_open(stmt));
  }
  return out;
}

std::vector<OpenPayment> open_payments_since(Db& db, const std::string& budget_id,
                                             const std::string& from) {
  // There is no upper limit on the date, so transactions dated in the future are included.
  auto stmt = db.prepare(std::string("SELECT ") + kOpenColumns +
                         " FROM transactions WHERE budget_id = ? AND date >= ? "
                         "AND planned_id IS NULL AND transfer_id IS NULL ORDER BY date, rowid");
  stmt.bind(1, budget_id).bind(2, from);
  std::vector<OpenPayment> out;
  while (stmt.step()) out.push_back(read_open(stmt));
  return out;
}

// Two payments for the same item and due date count as one pair. A linked transaction without a
// planned_date never satisfies the BETWEEN and so marks no due date as paid.
std::set<std::pair<std::string, std::string>> paid_due_dates(Db& db, const std::string& budget_id,
                                                             const std::string& from,
                                                             const std::string& to) {
  // Item by item through the index of the linked payments, so the cost follows the span asked
  // about, not the budget's history.
  auto stmt = db.prepare(
      "SELECT DISTINCT t.planned_id, t.planned_date FROM planned_items p "
      "JOIN transactions t ON t.planned_id = p.id AND t.planned_date BETWEEN ?2 AND ?3 "
      "WHERE p.budget_id = ?1 AND t.budget_id = ?1");
  stmt.bind(1, budget_id).bind(2, from).bind(3, to);
  std::set<std::pair<std::string, std::string>> out;
  while (stmt.step()) out.emplace(stmt.text(0), stmt.text(1));
  return out;
}

std::set<std::pair<std::string, std::string>> refused_matches(
    Db& db, const std::string& budget_id, const std::vector<std::string>& transaction_ids) {
  // A few payments (one typed in) are looked up one by one, so their cost does not grow with the
  // log; many (a statement) read the budget's matches once.
  constexpr std::size_t kLookedUpOneByOne = 64;
  // Up to 64 ids take the lookup by id, and 65 or more take the single read. An empty list counts
  // as few, runs no query and gives an empty set.
  bool few = transaction_ids.size() <= kLookedUpOneByOne;
  // Both texts return the same two columns and keep the budget at ?1, so one reader serves both.
  // Only the first has a ?2 for the transaction id.
  auto stmt =
      db.prepare(few ? "SELECT target_id, json_extract(data, '$.after.planned_id') FROM ai_changes "
                       "WHERE target = 'transaction' AND target_id = ?2 AND budget_id = ?1 "
                       "AND kind = 'match' AND status IN ('proposed', 'rejected', 'undone')"
                     : "SELECT target_id, json_extract(data, '$.after.planned_id') FROM ai_changes "
                       "WHERE budget_id = ?1 AND kind = 'match' "
                       "AND status IN ('proposed', 'rejected', 'undone')");
  std::set<std::pair<std::string, std::string>> out;
  auto read = [&] {
    while (stmt.step()) {
      // A change whose JSON holds no planned id forms no pair and is passed over.
      if (!stmt.is_null(1)) out.emplace(stmt.text(0), stmt.text(1));
    }
  };
  if (!few) {
    stmt.bind(1, budget_id);
    read();
    return out;
  }
  for (const auto& id : transaction_ids) {
    stmt.reset();
    stmt.bind(1, budget_id).bind(2, id);
    read();
  }
  return out;
}

void link_payments(Db& db, const std::vector<PaymentLink>& links) {
  if (links.empty()) return;
  // The right-hand sides of an UPDATE see the row as it was before, so the tests for a null
  // category_id hold even though the same statement fills it. An uncategorised row given category
  // "c1" gets "c1", source 'plan' and no confidence; a row already in "c2" keeps its category,
  // source and confidence. When neither side has a category, only the link is written.
  auto stmt = db.prepare(
      "UPDATE transactions SET planned_id = ?1, planned_date = ?2, "
      "cat_source = CASE WHEN category_id IS NULL AND ?3 IS NOT NULL THEN 'plan' "
      "ELSE cat_source END, "
      "cat_confidence = CASE WHEN category_id IS NULL AND ?3 IS NOT NULL THEN NULL "
      "ELSE cat_confidence END, "
      "category_id = COALESCE(category_id, ?3) WHERE id = ?4");
  for (const auto& l : links) {
    stmt.reset();
    stmt.bind(1, l.planned_id).bind(2, l.planned_date).bind(3, l.category_id);
    stmt.bind(4, l.transaction_id).run();
  }
}

std::optional<std::string> plan_started_at(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT MIN(created_at) FROM planned_items WHERE budget_id = ?");
  stmt.bind(1, budget_id);
  // MIN over no rows still returns one row, holding null, so the null test is what detects an
  // empty plan.
  if (!stmt.step() || stmt.is_null(0)) return std::nullopt;
  return stmt.text(0);
}

PlanSettings plan_settings(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT late_days, month_start FROM budgets WHERE id = ?");
  stmt.bind(1, budget_id);
  // Starts from the struct's defaults, 3 late days and month start 1, which stand when the budget
  // is not found.
  PlanSettings s;
  if (stmt.step()) {
    s.late_days = static_cast<int>(stmt.integer(0));
    s.month_start = static_cast<int>(stmt.integer(1));
  }
  return s;
}

}  // namespace tarvel
