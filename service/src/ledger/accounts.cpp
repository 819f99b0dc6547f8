#include "ledger/accounts.h"

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"

namespace tarvel {

namespace {

std::string checked_name(const std::string& name) {
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw bad_request("Give the account a name.");
  }
  if (name.size() > 200) throw bad_request("That name is too long.");
  return name;
}

std::string checked_kind(const std::string& kind) {
  if (!is_account_kind(kind)) {
    throw bad_request("Choose the account's type: current, savings, credit, cash or loan.");
  }
  return kind;
}

}  // namespace

bool account_in_budget(Db& db, const std::string& budget_id, const std::string& account_id) {
  auto stmt = db.prepare("SELECT 1 FROM accounts WHERE id = ? AND budget_id = ?");
  stmt.bind(1, account_id).bind(2, budget_id);
  return stmt.step();
}

Reply list_accounts(RequestContext& ctx) {
  // The balance counts the transactions after the opening date: the opening balance already
  // holds everything up to the end of that day.
  auto stmt = ctx.db.prepare(
      "SELECT a.id, a.name, a.kind, a.bank, a.opening_pence, a.opening_date, a.archived, "
      "  (SELECT COUNT(*) FROM transactions t WHERE t.account_id = a.id), "
      "  (SELECT MAX(t.date) FROM transactions t WHERE t.account_id = a.id), "
      "  a.opening_pence + (SELECT COALESCE(SUM(t.amount), 0) FROM transactions t "
      "                     WHERE t.account_id = a.id AND t.date > a.opening_date) "
      "FROM accounts a WHERE a.budget_id = ? ORDER BY a.archived, a.created_at, a.rowid");
  stmt.bind(1, ctx.current_budget().id);
  json accounts = json::array();
  while (stmt.step()) {
    json account = {{"id", stmt.text(0)},
                    {"name", stmt.text(1)},
                    {"kind", stmt.text(2)},
                    {"bank", stmt.text(3)},
                    {"opening_pence", stmt.integer(4)},
                    {"opening_date", stmt.text(5)},
                    {"archived", stmt.integer(6) != 0},
                    {"count", stmt.integer(7)},
                    {"balance", stmt.integer(9)}};
    if (!stmt.is_null(8)) account["last_date"] = stmt.text(8);
    accounts.push_back(std::move(account));
  }
  return Reply::of({{"accounts", accounts}});
}

Reply add_account(RequestContext& ctx) {
  json body = ctx.body();
  std::string name = checked_name(required_text(body, "name"));
  std::string kind = checked_kind(optional_text(body, "kind").value_or("current"));
  std::string bank = optional_text(body, "bank").value_or("");
  // A negative opening balance is an overdraft or a card balance owed.
  std::int64_t opening = optional_pence(body, "opening_pence").value_or(0);
  std::string opening_date = optional_date(body, "opening_date").value_or(format_date(today()));
  std::string id = new_id("a");
  Transaction tx(ctx.db);
  ctx.db
      .prepare(
          "INSERT INTO accounts (id, budget_id, name, kind, bank, opening_pence, opening_date, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, ctx.current_budget().id)
      .bind(3, name)
      .bind(4, kind)
      .bind(5, bank)
      .bind(6, opening)
      .bind(7, opening_date)
      .bind(8, now_timestamp())
      .run();
  tx.commit();
  return Reply::of({{"id", id}});
}

Reply change_account(RequestContext& ctx) {
  json body = ctx.body();
  auto name = optional_text(body, "name");
  if (name) checked_name(*name);
  auto kind = optional_text(body, "kind");
  if (kind) checked_kind(*kind);
  auto bank = optional_text(body, "bank");
  auto opening = optional_pence(body, "opening_pence");
  auto opening_date = optional_date(body, "opening_date");
  auto archived = optional_bool(body, "archived");

  const std::string& budget = ctx.current_budget().id;
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  if (!account_in_budget(ctx.db, budget, id)) throw not_found("There is no such account.");
  auto set = [&](const char* sql, const DbValue& value) {
    ctx.db.prepare(sql).bind(1, value).bind(2, id).run();
  };
  if (name) set("UPDATE accounts SET name = ? WHERE id = ?", *name);
  if (kind) set("UPDATE accounts SET kind = ? WHERE id = ?", *kind);
  if (bank) set("UPDATE accounts SET bank = ? WHERE id = ?", *bank);
  if (opening) set("UPDATE accounts SET opening_pence = ? WHERE id = ?", *opening);
  if (opening_date) set("UPDATE accounts SET opening_date = ? WHERE id = ?", *opening_date);
  if (archived) set("UPDATE accounts SET archived = ? WHERE id = ?", std::int64_t{*archived});
  tx.commit();
  return Reply::ok();
}

Reply delete_account(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  if (!account_in_budget(ctx.db, ctx.current_budget().id, id)) {
    throw not_found("There is no such account.");
  }
  auto used = ctx.db.prepare("SELECT 1 FROM transactions WHERE account_id = ? LIMIT 1");
  used.bind(1, id);
  if (used.step()) {
    throw conflict("This account has transactions, so it can't be deleted. Archive it instead.");
  }
  ctx.db.prepare("DELETE FROM accounts WHERE id = ?").bind(1, id).run();
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
