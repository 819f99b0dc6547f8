#include "store/ledger/accounts_store.h"

namespace tarvel::store {

std::vector<AccountRow> accounts_of(Db& db, const std::string& budget_id) {
  // The balance counts the transactions after the opening date: the opening balance already
  // holds everything up to the end of that day. The count and the sum of all come from the
  // kept totals; the latest date and what lies on or before the opening date are read from
  // transactions_account_totals alone (an account's transactions are all of its budget, and
  // naming the budget lets that index serve).
  auto stmt = db.prepare(
      "SELECT a.id, a.name, a.kind, a.bank, a.opening_pence, a.opening_date, a.archived, "
      "  COALESCE(tot.transaction_count, 0), "
      "  (SELECT MAX(t.date) FROM transactions t "
      "   WHERE t.account_id = a.id AND t.budget_id = a.budget_id), "
      "  a.opening_pence + COALESCE(tot.amount_sum, 0) - "
      "  (SELECT COALESCE(SUM(t.amount), 0) FROM transactions t "
      "   WHERE t.account_id = a.id AND t.budget_id = a.budget_id AND t.date <= a.opening_date), "
      "  a.opening_known "
      "FROM accounts a LEFT JOIN account_totals tot ON tot.account_id = a.id "
      "WHERE a.budget_id = ? ORDER BY a.archived, a.created_at, a.rowid");
  stmt.bind(1, budget_id);
  std::vector<AccountRow> out;
  while (stmt.step()) {
    AccountRow row{stmt.text(0),          stmt.text(1),   stmt.text(2),         stmt.text(3),
                   stmt.integer(4),       stmt.text(5),   stmt.integer(6) != 0, stmt.integer(7),
                   stmt.optional_text(8), stmt.integer(9)};
    row.opening_known = stmt.integer(10) != 0;
    out.push_back(std::move(row));
  }
  return out;
}

bool account_in_budget(Db& db, const std::string& budget_id, const std::string& account_id) {
  auto stmt = db.prepare("SELECT 1 FROM accounts WHERE id = ? AND budget_id = ?");
  stmt.bind(1, account_id).bind(2, budget_id);
  return stmt.step();
}

std::int64_t account_count(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM accounts WHERE budget_id = ?");
  stmt.bind(1, budget_id);
  stmt.step();
  return stmt.integer(0);
}

void insert_account(Db& db, const NewAccount& a) {
  db.prepare(
        "INSERT INTO accounts (id, budget_id, name, kind, bank, opening_pence, opening_date, "
        "opening_known, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, a.id)
      .bind(2, a.budget_id)
      .bind(3, a.name)
      .bind(4, a.kind)
      .bind(5, a.bank)
      .bind(6, a.opening_pence)
      .bind(7, a.opening_date)
      .bind(8, std::int64_t{a.opening_known})
      .bind(9, a.created_at)
      .run();
}

void update_account(Db& db, const std::string& account_id, const AccountChange& c) {
  auto set = [&](const char* sql, const DbValue& value) {
    db.prepare(sql).bind(1, value).bind(2, account_id).run();
  };
  if (c.name) set("UPDATE accounts SET name = ? WHERE id = ?", *c.name);
  if (c.kind) set("UPDATE accounts SET kind = ? WHERE id = ?", *c.kind);
  if (c.bank) set("UPDATE accounts SET bank = ? WHERE id = ?", *c.bank);
  if (c.opening_pence) {
    set("UPDATE accounts SET opening_pence = ?, opening_known = 1 WHERE id = ?", *c.opening_pence);
  }
  if (c.opening_date) set("UPDATE accounts SET opening_date = ? WHERE id = ?", *c.opening_date);
  if (c.archived) {
    set("UPDATE accounts SET archived = ? WHERE id = ?", std::int64_t{*c.archived});
  }
}

bool account_has_transactions(Db& db, const std::string& account_id) {
  auto used = db.prepare("SELECT 1 FROM transactions WHERE account_id = ? LIMIT 1");
  used.bind(1, account_id);
  return used.step();
}

void remove_account(Db& db, const std::string& account_id) {
  db.prepare("DELETE FROM accounts WHERE id = ?").bind(1, account_id).run();
}

}  // namespace tarvel::store
