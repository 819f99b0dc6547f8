/*
 * Holds the SQL for budgets and for the members, jobs, planned items and starter categories that
 * belong to them. The functions take the Db, prepare a statement, bind values by position from 1,
 * then run it or step through its rows, reading columns from 0 in the order of the SELECT. Nothing
 * is kept between calls. Lookups of a single row give nullopt when nothing matches, lists come
 * back empty and counts give 0. No function opens a transaction, so a caller whose writes belong
 * together has to wrap them in one.
 */
#include "store/people/budgets_store.h"

namespace tarvel::store {

void insert_budget(Db& db, const std::string& id, const std::string& name, bool personal,
                   const std::string& created_at) {
  db.prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, name)
      .bind(3, personal)
      .bind(4, created_at)
      .run();
}

// Takes new pairs only: budget and user are unique together, which the ON CONFLICT in put_member
// relies on, so a second insert for the same pair fails.
void insert_member(Db& db, const std::string& budget_id, const std::string& user_id,
                   const std::string& role, const std::string& joined_at) {
  db.prepare("INSERT INTO members (budget_id, user_id, role, joined_at) VALUES (?, ?, ?, ?)")
      .bind(1, budget_id)
      .bind(2, user_id)
      .bind(3, role)
      .bind(4, joined_at)
      .run();
}

// A member already there gets the new role but keeps the first joined_at. Someone who joined on
// 2025-01-01 and is put again with 2025-03-01 still sorts by the January date in budgets_of_user
// and members_of.
void put_member(Db& db, const std::string& budget_id, const std::string& user_id,
                const std::string& role, const std::string& joined_at) {
  db.prepare(
        "INSERT INTO members (budget_id, user_id, role, joined_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (budget_id, user_id) DO UPDATE SET role = excluded.role")
      .bind(1, budget_id)
      .bind(2, user_id)
      .bind(3, role)
      .bind(4, joined_at)
      .run();
}

std::optional<std::string> personal_budget_of(Db& db, const std::string& user_id) {
  // Both the owner role and the personal flag are required, so a personal budget the user merely
  // belongs to doesn't count.
  auto find = db.prepare(
      "SELECT b.id FROM budgets b JOIN members m ON m.budget_id = b.id "
      "WHERE m.user_id = ? AND m.role = 'owner' AND b.personal = 1 LIMIT 1");
  find.bind(1, user_id);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

// Asks whether there is an answer, not what it is: a household budget gives an optional holding
// false, which still means that it exists.
bool budget_exists(Db& db, const std::string& budget_id) {
  return budget_is_personal(db, budget_id).has_value();
}

std::optional<bool> budget_is_personal(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT personal FROM budgets WHERE id = ?");
  stmt.bind(1, budget_id);
  if (!stmt.step()) return std::nullopt;
  return stmt.integer(0) != 0;
}

// An unknown budget and a user who isn't in it both give nullopt, so the caller can't tell them
// apart.
std::optional<Membership> membership(Db& db, const std::string& budget_id,
                                     const std::string& user_id) {
  auto stmt = db.prepare(
      "SELECT m.role, b.personal FROM members m JOIN budgets b ON b.id = m.budget_id "
      "WHERE m.budget_id = ? AND m.user_id = ?");
  stmt.bind(1, budget_id).bind(2, user_id);
  if (!stmt.step()) return std::nullopt;
  return Membership{stmt.text(0), stmt.integer(1) != 0};
}

std::vector<BudgetSummaryRow> budgets_of_user(Db& db, const std::string& user_id) {
  // DESC puts the personal flag's 1 before 0, and rowid settles equal join times.
  auto budgets = db.prepare(
      "SELECT b.id, b.name, b.personal FROM budgets b JOIN members m ON m.budget_id = b.id "
      "WHERE m.user_id = ? ORDER BY b.personal DESC, m.joined_at, b.rowid");
  budgets.bind(1, user_id);
  std::vector<BudgetSummaryRow> out;
  while (budgets.step()) {
    out.push_back(BudgetSummaryRow{budgets.text(0), budgets.text(1), budgets.integer(2) != 0});
  }
  return out;
}

std::int64_t household_count(Db& db, const std::string& user_id) {
  auto stmt = db.prepare(
      "SELECT COUNT(*) FROM members m JOIN budgets b ON b.id = m.budget_id "
      "WHERE m.user_id = ? AND b.personal = 0");
  stmt.bind(1, user_id);
  // COUNT(*) without GROUP BY gives one row even when nothing matches, so the result of step needs
  // no check. The other counts here work the same way.
  stmt.step();
  return stmt.integer(0);
}

std::int64_t category_count(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM categories WHERE budget_id = ?");
  stmt.bind(1, budget_id);
  stmt.step();
  return stmt.integer(0);
}

std::optional<BudgetRow> budget_by_id(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT name, personal, terms, set_up, month_start, ai_auto, ai_threshold, replan, "
      "summaries, unexpected_pence, late_days FROM budgets WHERE id = ?");
  stmt.bind(1, budget_id);
  if (!stmt.step()) return std::nullopt;
  // Every field is set from the row, so the defaults in BudgetRow and BudgetSettingsRow never
  // reach a caller. The numbers follow the SELECT, and a column put in the middle shifts those
  // after it.
  BudgetRow row;
  row.name = stmt.text(0);
  row.personal = stmt.integer(1) != 0;
  row.terms = stmt.integer(2) != 0;
  row.set_up = stmt.integer(3) != 0;
  row.settings.month_start = static_cast<int>(stmt.integer(4));
  row.settings.ai_auto = stmt.integer(5) != 0;
  row.settings.ai_threshold = stmt.real(6);
  row.settings.replan = stmt.integer(7) != 0;
  row.settings.summaries = stmt.integer(8) != 0;
  row.settings.unexpected_pence = stmt.integer(9);
  row.settings.late_days = stmt.integer(10);
  return row;
}

void accept_terms(Db& db, const std::string& budget_id) {
  db.prepare("UPDATE budgets SET terms = 1 WHERE id = ?").bind(1, budget_id).run();
}

void mark_set_up(Db& db, const std::string& budget_id, int month_start) {
  db.prepare("UPDATE budgets SET set_up = 1, month_start = ? WHERE id = ?")
      .bind(1, month_start)
      .bind(2, budget_id)
      .run();
}

void update_settings(Db& db, const std::string& budget_id, const SettingsChange& c) {
  // The value is bound first and the id second, so each SQL text passed in must keep that order.
  auto update = [&](const char* sql, const DbValue& value) {
    db.prepare(sql).bind(1, value).bind(2, budget_id).run();
  };
  // The test is whether the optional holds a value, not what the value is: ai_auto set to false is
  // written as 0, while an absent one runs no statement.
  if (c.ai_auto) update("UPDATE budgets SET ai_auto = ? WHERE id = ?", std::int64_t{*c.ai_auto});
  if (c.replan) update("UPDATE budgets SET replan = ? WHERE id = ?", std::int64_t{*c.replan});
  if (c.summaries) {
    update("UPDATE budgets SET summaries = ? WHERE id = ?", std::int64_t{*c.summaries});
  }
  if (c.ai_threshold) update("UPDATE budgets SET ai_threshold = ? WHERE id = ?", *c.ai_threshold);
  if (c.unexpected_pence) {
    update("UPDATE budgets SET unexpected_pence = ? WHERE id = ?", *c.unexpected_pence);
  }
  if (c.late_days) update("UPDATE budgets SET late_days = ? WHERE id = ?", *c.late_days);
  if (c.month_start) {
    update("UPDATE budgets SET month_start = ? WHERE id = ?", std::int64_t{*c.month_start});
  }
}

std::vector<MemberRow> members_of(Db& db, const std::string& budget_id) {
  // The CASE is needed because alphabetical order would put admin before owner; any role other
  // than these two ranks as 2. The email settles equal join times.
  auto stmt = db.prepare(
      "SELECT u.id, u.name, u.email, m.role FROM members m JOIN users u ON u.id = m.user_id "
      "WHERE m.budget_id = ? "
      "ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END, m.joined_at, "
      "u.email");
  stmt.bind(1, budget_id);
  std::vector<MemberRow> out;
  while (stmt.step()) {
    out.push_back(MemberRow{stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3)});
  }
  return out;
}

std::int64_t proposed_change_count(Db& db, const std::string& budget_id) {
  auto stmt =
      db.prepare("SELECT COUNT(*) FROM ai_changes WHERE budget_id = ? AND status = 'proposed'");
  stmt.bind(1, budget_id);
  stmt.step();
  return stmt.integer(0);
}

std::vector<JobRow> active_jobs(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT kind, status FROM jobs WHERE budget_id = ? AND status IN ('queued', 'running') "
      "ORDER BY created_at");
  stmt.bind(1, budget_id);
  std::vector<JobRow> out;
  while (stmt.step()) out.push_back(JobRow{stmt.text(0), stmt.text(1)});
  return out;
}

std::vector<PlannedRow> planned_items_of(Db& db, const std::string& budget_id) {
  // Inactive items are included, and the id settles equal names so that the order is stable.
  auto stmt = db.prepare(
      "SELECT id, name, amount, active, created_by, schedule, category_id, account_id, "
      "match_text, tolerance_pct FROM planned_items WHERE budget_id = ? ORDER BY name, id");
  stmt.bind(1, budget_id);
  std::vector<PlannedRow> out;
  while (stmt.step()) {
    // Values go in by position, so this order must match both the SELECT and the fields of
    // PlannedRow. An item may lack a category or an account, so those two are read as optionals.
    out.push_back(PlannedRow{stmt.text(0), stmt.text(1), stmt.integer(2), stmt.integer(3) != 0,
                             stmt.text(4), stmt.text(5), stmt.optional_text(6),
                             stmt.optional_text(7), stmt.text(8), stmt.real(9)});
  }
  return out;
}

void add_starter_group(Db& db, const std::string& id, const std::string& budget_id,
                       const std::string& name, int position) {
  db.prepare("INSERT INTO category_groups (id, budget_id, name, position) VALUES (?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, budget_id)
      .bind(3, name)
      .bind(4, position)
      .run();
}

// The ids come from the caller, so group_id can name a group just added without reading it back.
// The column protected is filled from is_protected, as the bare word is reserved in C++.
void add_starter_category(Db& db, const StarterCategoryRow& c) {
  db.prepare(
        "INSERT INTO categories (id, budget_id, group_id, name, kind, flexible, protected, "
        "priority, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, c.id)
      .bind(2, c.budget_id)
      .bind(3, c.group_id)
      .bind(4, c.name)
      .bind(5, c.kind)
      .bind(6, c.flexible)
      .bind(7, c.is_protected)
      .bind(8, c.priority)
      .bind(9, c.position)
      .run();
}

}  // namespace tarvel::store
