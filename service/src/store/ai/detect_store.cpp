/*
 * Supplies detection with what it compares: transactions by date range or by id, a month's
 * amounts, and what the `ai_changes` log already says, so that a caller can tell what has been
 * proposed or declined before. It also writes a little: it removes a month's amount and records
 * summary notes, where the database itself refuses a duplicate. Each function stands alone and
 * works on the `Db` it is handed.
 */
#include "store/ai/detect_store.h"

#include "base/crypto.h"
#include "base/dates.h"

namespace tarvel {

namespace {

// `read_row` takes these by position, so a column added or moved here must be matched there. The
// last one is a test, giving 0 or 1 instead of the transfer's id.
constexpr const char* kRowColumns =
    "id, account_id, date, amount, payee, description, category_id, planned_id, planned_date, "
    "transfer_id IS NOT NULL";

DetectRow read_row(const Statement& s) {
  return {s.text(0), s.text(1),          s.text(2),          s.integer(3),       s.text(4),
          s.text(5), s.optional_text(6), s.optional_text(7), s.optional_text(8), s.integer(9) != 0};
}

}  // namespace

std::vector<DetectRow> load_detect_rows_between(Db& db, const std::string& budget_id,
                                                const std::string& from, const std::string& to) {
  // BETWEEN includes both `from` and `to`; a `from` after `to` gives no rows.
  auto stmt = db.prepare(std::string("SELECT ") + kRowColumns +
                         " FROM transactions WHERE budget_id = ? AND date BETWEEN ? AND ? "
                         "ORDER BY date, rowid");
  stmt.bind(1, budget_id).bind(2, from).bind(3, to);
  std::vector<DetectRow> out;
  while (stmt.step()) out.push_back(read_row(stmt));
  return out;
}

std::vector<DetectRow> load_detect_rows(Db& db, const std::string& budget_id,
                                        const std::vector<std::string>& ids) {
  auto stmt = db.prepare(std::string("SELECT ") + kRowColumns +
                         " FROM transactions WHERE id = ? AND budget_id = ?");
  std::vector<DetectRow> out;
  // One lookup per id keeps the caller's order. Ids not found in the budget are skipped, so the
  // result can be shorter than `ids` and must not be paired with it by index.
  for (const auto& id : ids) {
    stmt.reset();
    stmt.bind(1, id).bind(2, budget_id);
    if (stmt.step()) out.push_back(read_row(stmt));
  }
  return out;
}

std::set<std::string> transfer_change_transactions(Db& db, const std::string& budget_id) {
  // A transfer change names one transaction as its target and the other in `data.other`; both go
  // into the set. Status is not tested, so pairs that were turned down are included.
  auto stmt = db.prepare(
      "SELECT target_id, json_extract(data, '$.other') FROM ai_changes "
      "WHERE budget_id = ? AND kind = 'transfer'");
  stmt.bind(1, budget_id);
  std::set<std::string> out;
  while (stmt.step()) {
    if (!stmt.is_null(0)) out.insert(stmt.text(0));
    if (!stmt.is_null(1)) out.insert(stmt.text(1));
  }
  return out;
}

std::set<std::string> change_keys(Db& db, const std::string& budget_id, const std::string& kind) {
  // Changes of any status count, and those whose data has no `key` are left out.
  auto stmt = db.prepare(
      "SELECT DISTINCT json_extract(data, '$.key') FROM ai_changes "
      "WHERE budget_id = ? AND kind = ? AND json_extract(data, '$.key') IS NOT NULL");
  stmt.bind(1, budget_id).bind(2, kind);
  std::set<std::string> out;
  while (stmt.step()) out.insert(stmt.text(0));
  return out;
}

bool proposed_change_exists(Db& db, const std::string& budget_id, const std::string& kind,
                            const std::string& target_id) {
  auto stmt = db.prepare(
      "SELECT EXISTS (SELECT 1 FROM ai_changes WHERE budget_id = ? AND status = 'proposed' "
      "AND kind = ? AND target_id = ?)");
  stmt.bind(1, budget_id).bind(2, kind).bind(3, target_id);
  // SELECT EXISTS yields one row whether or not a proposal is found, so the answer lies in the
  // column, not in the step.
  stmt.step();
  return stmt.integer(0) != 0;
}

std::map<std::string, std::int64_t> declined_shortfalls(Db& db, const std::string& budget_id,
                                                        const std::string& month) {
  // For these changes `target_id` holds the month. The largest declined figure per key wins: 2000
  // turned down once and 3500 another time gives 3500. The engines unpack a JSON object
  // differently, but both queries return key and value in the same columns. PostgreSQL hands the
  // values over as text, and without the numeric cast MAX would rank '900' above '1000'.
  auto stmt =
      db.prepare(db.engine() == DbEngine::kSqlite
                     ? "SELECT s.key, MAX(s.value) FROM ai_changes AS c, "
                       "json_each(c.data, '$.shortfalls') AS s "
                       "WHERE c.budget_id = ? AND c.kind = 'budget_move' AND c.target_id = ? "
                       "AND c.status IN ('rejected', 'undone') GROUP BY s.key"
                     : "SELECT s.key, MAX(s.value::numeric) FROM ai_changes AS c, "
                       "jsonb_each_text(c.data::jsonb -> 'shortfalls') AS s "
                       "WHERE c.budget_id = ? AND c.kind = 'budget_move' AND c.target_id = ? "
                       "AND c.status IN ('rejected', 'undone') GROUP BY s.key");
  stmt.bind(1, budget_id).bind(2, month);
  std::map<std::string, std::int64_t> out;
  while (stmt.step()) out[stmt.text(0)] = stmt.integer(1);
  return out;
}

std::map<std::string, MonthRow> load_month_rows(Db& db, const std::string& budget_id,
                                                const std::string& month) {
  auto stmt = db.prepare(
      "SELECT category_id, amount, set_by FROM month_amounts WHERE budget_id = ? AND month = ?");
  stmt.bind(1, budget_id).bind(2, month);
  // A category with no row for the month is absent here, which is not the same as one set to 0.
  std::map<std::string, MonthRow> out;
  while (stmt.step()) out[stmt.text(0)] = {stmt.integer(1), stmt.text(2)};
  return out;
}

// Takes the row away instead of setting it to 0, so `load_month_rows` no longer lists the
// category. Deleting a row that is not there does nothing.
void delete_month_amount(Db& db, const std::string& budget_id, const std::string& category_id,
                         const std::string& month) {
  db.prepare("DELETE FROM month_amounts WHERE budget_id = ? AND category_id = ? AND month = ?")
      .bind(1, budget_id)
      .bind(2, category_id)
      .bind(3, month)
      .run();
}

// The kind is fixed as `summary` and the confidence as NULL, whatever `c` holds for them. An empty
// id or time is filled in here.
bool record_note_once(Db& db, const ChangeRecord& c) {
  // The unique index on notes' period and key turns a second copy into nothing.
  auto stmt = db.prepare(
      "INSERT INTO ai_changes "
      "(id, budget_id, kind, status, actor, confidence, at, target, target_id, data) "
      "VALUES (?, ?, 'summary', ?, ?, NULL, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
  stmt.bind(1, c.id.empty() ? new_id("ch") : c.id)
      .bind(2, c.budget_id)
      .bind(3, c.status)
      .bind(4, c.actor)
      .bind(5, c.at.empty() ? now_timestamp() : c.at)
      .bind(6, c.target)
      .bind(7, c.target_id)
      .bind(8, c.data.dump())
      .run();
  // A skipped insert changes no rows, so false means the note was already there.
  return db.changes() > 0;
}

std::vector<NoteBudget> budgets_wanting_notes(Db& db) {
  // The first ten characters of the timestamp are its date: '2025-03-09T08:15:00Z' gives
  // '2025-03-09'. The id settles the order of budgets created at the same moment.
  auto stmt = db.prepare(
      "SELECT id, month_start, substr(created_at, 1, 10) FROM budgets WHERE summaries <> 0 "
      "ORDER BY created_at, id");
  std::vector<NoteBudget> out;
  while (stmt.step()) {
    out.push_back({stmt.text(0), static_cast<int>(stmt.integer(1)), stmt.text(2)});
  }
  return out;
}

}  // namespace tarvel
