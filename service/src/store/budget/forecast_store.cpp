/*
 * Answers the forecast's and the home page's questions with one read-only query each, all limited
 * to a single budget. Balances are worked out in SQL from kept totals, set amounts are handed over
 * raw for the caller to carry forward, and the remaining functions give yes-or-no states and the
 * newest note.
 */
#include "store/budget/forecast_store.h"

#include <nlohmann/json.hpp>

namespace tarvel {

// An account opened with 10000 whose transactions total 2500, of which 700 fall on or before the
// opening date, shows 10000 + 2500 - 700 = 11800. An account without a totals row stays in the
// list, its total counted as 0.
std::vector<AccountBalance> load_account_balances(Db& db, const std::string& budget_id) {
  // The sum of all of an account's transactions is kept; only what lies on or before its
  // opening date (already in the opening balance) is read, from the index alone.
  auto stmt = db.prepare(
      "SELECT a.id, a.name, a.kind, a.archived, "
      "  a.opening_pence + COALESCE(tot.amount_sum, 0) - "
      "  (SELECT COALESCE(SUM(t.amount), 0) FROM transactions t "
      "   WHERE t.account_id = a.id AND t.budget_id = a.budget_id AND t.date <= a.opening_date) "
      "FROM accounts a LEFT JOIN account_totals tot ON tot.account_id = a.id "
      "WHERE a.budget_id = ? ORDER BY a.created_at, a.rowid");
  stmt.bind(1, budget_id);
  std::vector<AccountBalance> list;
  while (stmt.step()) {
    list.push_back(
        {stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3) != 0, stmt.integer(4)});
  }
  return list;
}

std::vector<SetAmount> load_amounts_through(Db& db, const std::string& budget_id,
                                            const std::string& last_month) {
  // Months as YYYY-MM sort as text in time order. The rows come unsorted, so the caller must not
  // rely on their order.
  auto stmt = db.prepare(
      "SELECT category_id, month, amount, set_by FROM month_amounts "
      "WHERE budget_id = ? AND month <= ?");
  stmt.bind(1, budget_id).bind(2, last_month);
  std::vector<SetAmount> list;
  while (stmt.step()) {
    list.push_back({stmt.text(0), stmt.text(1), stmt.integer(2), stmt.text(3) == "ai"});
  }
  return list;
}

SetupState load_setup_state(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT EXISTS (SELECT 1 FROM accounts WHERE budget_id = ?1), "
      "  EXISTS (SELECT 1 FROM transactions WHERE budget_id = ?1), "
      "  EXISTS (SELECT 1 FROM transactions WHERE budget_id = ?1 AND source = 'import'), "
      "  EXISTS (SELECT 1 FROM planned_items WHERE budget_id = ?1), "
      "  EXISTS (SELECT 1 FROM month_amounts WHERE budget_id = ?1)");
  stmt.bind(1, budget_id);
  // A select of EXISTS values gives exactly one row, so step is not checked; the columns follow
  // SetupState's field order.
  stmt.step();
  return {stmt.integer(0) != 0, stmt.integer(1) != 0, stmt.integer(2) != 0, stmt.integer(3) != 0,
          stmt.integer(4) != 0};
}

bool jobs_working(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT EXISTS (SELECT 1 FROM jobs WHERE budget_id = ? AND status IN ('queued', 'running'))");
  stmt.bind(1, budget_id);
  stmt.step();
  return stmt.integer(0) != 0;
}

std::optional<StoredNote> load_latest_note(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT data, at, actor FROM ai_changes WHERE budget_id = ? AND kind = 'summary' "
      "ORDER BY at DESC, rowid DESC LIMIT 1");
  stmt.bind(1, budget_id);
  if (!stmt.step()) return std::nullopt;
  // Parsing does not throw: data that is not a JSON object is treated as empty, giving a note with
  // no text.
  auto data = nlohmann::json::parse(stmt.text(0), nullptr, false);
  if (!data.is_object()) data = nlohmann::json::object();
  StoredNote note;
  // `text` wins over `summary`, and a missing period counts as "week".
  note.text = data.value("text", data.value("summary", std::string()));
  note.kind = data.value("period", std::string("week"));
  note.at = stmt.text(1);
  note.by = stmt.text(2) == "ai" ? "ai" : "plain";
  return note;
}

}  // namespace tarvel
