/*
 * Answers the requests to list, read, add, change and delete a budget's transactions, with the SQL
 * written in place. Reads share kTransactionColumns and read_transaction, which must agree on
 * column order, and the list takes its condition from transaction_where. The three writes open a
 * Transaction, check that the row or what it refers to belongs to the budget, write, and commit
 * last. find gives the change and delete handlers the row as it was before they write.
 */
#include "ledger/transactions.h"

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "ledger/accounts.h"
#include "ledger/categories.h"
#include "ledger/transaction_query.h"

namespace tarvel {

namespace {

constexpr std::int64_t kMaxPageSize = 1000;

// Keeps SQL NULL apart from empty text: NULL becomes JSON null, while '' stays a string.
json nullable(const Statement& row, int column) {
  return row.is_null(column) ? json(nullptr) : json(row.text(column));
}

// Empty text yields the fallback. stoll stops at the first character it can't use, so comparing
// used with the length refuses text like 12abc, where used is 2 and the length 5.
std::int64_t paging_number(const std::string& text, std::int64_t fallback, const char* name) {
  if (text.empty()) return fallback;
  std::size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    // stoll throws on text without a number or out of range; 0 can't equal the length of non-empty
    // text, so the check below refuses both.
    used = 0;
  }
  if (used != text.size() || value < 0) {
    throw bad_request(std::string("`") + name + "` must be a whole number of 0 or more.");
  }
  return value;
}

bool planned_in_budget(Db& db, const std::string& budget_id, const std::string& planned_id) {
  auto stmt = db.prepare("SELECT 1 FROM planned_items WHERE id = ? AND budget_id = ?");
  stmt.bind(1, planned_id).bind(2, budget_id);
  return stmt.step();
}

struct Stored {
  std::string account_id;
  std::string date;
  std::int64_t amount = 0;
  std::optional<std::string> transfer_id;
  std::string source;
};

// Empty when the id is unknown or belongs to another budget. The later updates go by id alone, so
// a handler must call this first.
std::optional<Stored> find(Db& db, const std::string& budget, const std::string& id) {
  auto stmt = db.prepare(
      "SELECT account_id, date, amount, transfer_id, source FROM transactions "
      "WHERE id = ? AND budget_id = ?");
  stmt.bind(1, id).bind(2, budget);
  if (!stmt.step()) return std::nullopt;
  return Stored{stmt.text(0), stmt.text(1), stmt.integer(2), stmt.optional_text(3), stmt.text(4)};
}

// Clears the id from every row that carries it, so both sides stop being a transfer together.
void end_transfer(Db& db, const std::string& transfer_id) {
  db.prepare("UPDATE transactions SET transfer_id = NULL WHERE transfer_id = ?")
      .bind(1, transfer_id)
      .run();
}

// Pairs a transaction with the opposite one in another account of the budget, closest in date
// within kTransferDays; alone when there is none.
void make_transfer(Db& db, const std::string& budget, const std::string& id, const Stored& tx) {
  // A transaction already in a transfer keeps its id and its partner.
  if (tx.transfer_id) return;
  auto pair = db.prepare(
      "SELECT id FROM transactions WHERE budget_id = ? AND account_id <> ? AND amount = ? "
      "AND transfer_id IS NULL AND id <> ? "
      "AND ABS(julianday(date) - julianday(?)) <= ? "
      "ORDER BY ABS(julianday(date) - julianday(?)), rowid LIMIT 1");
  // The amount's sign is turned round: for -5000 in one account this looks for 5000 in another.
  // ABS lets the other side be earlier or later, and of two equally close rows the lower rowid
  // wins.
  pair.bind(1, budget)
      .bind(2, tx.account_id)
      .bind(3, -tx.amount)
      .bind(4, id)
      .bind(5, tx.date)
      .bind(6, kTransferDays)
      .bind(7, tx.date);
  // The id is set before a partner is known, so a transaction without one is still marked as a
  // transfer.
  std::string transfer_id = new_id("x");
  auto set = db.prepare("UPDATE transactions SET transfer_id = ? WHERE id = ?");
  set.bind(1, transfer_id).bind(2, id).run();
  // The search runs only now, after the row itself was marked; id <> ? keeps that row out of it.
  if (pair.step()) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    set.reset();
    set.bind(1, transfer_id).bind(2, pair.text(0)).run();
  }
}

}  // namespace

// Columns are read by position, so a change to kTransactionColumns must be made here at the same
// place. A NULL import_id is answered as empty text, unlike the other nullable columns, which give
// null.
json read_transaction(const Statement& row) {
  return {{"id", row.text(0)},
          {"account_id", row.text(1)},
          {"date", row.text(2)},
          {"amount", row.integer(3)},
          {"payee", row.text(4)},
          {"description", row.text(5)},
          {"memo", row.text(6)},
          {"category_id", nullable(row, 7)},
          {"cat_source", row.text(8)},
          {"cat_confidence", row.is_null(9) ? json(nullptr) : json(row.real(9))},
          {"review", row.text(10)},
          {"planned_id", nullable(row, 11)},
          {"planned_date", nullable(row, 12)},
          {"transfer_id", nullable(row, 13)},
          {"source", row.text(14)},
          {"import_id", row.is_null(15) ? json("") : json(row.text(15))}};
}

Reply list_transactions(RequestContext& ctx) {
  TransactionFilters f{ctx.query("account"), ctx.query("category"), ctx.query("q"),
                       ctx.query("review"),  ctx.query("from"),     ctx.query("to"),
                       ctx.query("planned"), ctx.query("import")};
  // No limit means 200 rows; 5000 is lowered to 1000 without an error.
  std::int64_t limit = std::min(paging_number(ctx.query("limit"), 200, "limit"), kMaxPageSize);
  std::int64_t offset = paging_number(ctx.query("offset"), 0, "offset");
  WhereClause where = transaction_where(ctx.current_budget().id, f);

  auto totals = ctx.db.prepare(
      "SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM transactions WHERE " + where.sql);
  totals.bind_all(where.params);
  // An aggregate without GROUP BY gives one row even when nothing matches; COALESCE then makes the
  // sum 0 instead of NULL.
  totals.step();
  json answer = {{"total", totals.integer(0)}, {"sum", totals.integer(1)}};

  // Newest first; among one day's transactions, the latest stored first.
  auto page =
      ctx.db.prepare(std::string("SELECT ") + kTransactionColumns + " FROM transactions WHERE " +
                     where.sql + " ORDER BY date DESC, rowid DESC LIMIT ? OFFSET ?");
  page.bind_all(where.params);
  // Bind positions count from 1 and the condition's values come first: with only the budget bound,
  // limit takes 2 and offset 3.
  page.bind(static_cast<int>(where.params.size()) + 1, limit);
  page.bind(static_cast<int>(where.params.size()) + 2, offset);
  json list = json::array();
  while (page.step()) list.push_back(read_transaction(page));
  answer["transactions"] = std::move(list);
  return Reply::of(answer);
}

Reply get_transaction(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  auto stmt = ctx.db.prepare(std::string("SELECT ") + kTransactionColumns +
                             " FROM transactions WHERE id = ? AND budget_id = ?");
  stmt.bind(1, ctx.param("id")).bind(2, budget);
  if (!stmt.step()) throw not_found("There is no such transaction.");
  json tx = read_transaction(stmt);
  json answer = {{"transaction", tx}};
  // A transfer marked without a partner has an id but no other side, and the answer then has no
  // transfer_pair.
  if (tx["transfer_id"].is_string()) {
    auto pair = ctx.db.prepare(
        "SELECT amount, account_id, date, id FROM transactions "
        "WHERE transfer_id = ? AND id <> ? AND budget_id = ? LIMIT 1");
    pair.bind(1, tx["transfer_id"].get<std::string>()).bind(2, tx["id"].get<std::string>());
    pair.bind(3, budget);
    if (pair.step()) {
      answer["transfer_pair"] = {{"amount", pair.integer(0)},
                                 {"account_id", pair.text(1)},
                                 {"date", pair.text(2)},
                                 {"id", pair.text(3)}};
    }
  }
  auto changes = ctx.db.prepare(
      "SELECT id, kind, status, actor, confidence, at, target, target_id, data FROM ai_changes "
      "WHERE budget_id = ? AND target = 'transaction' AND target_id = ? ORDER BY at, rowid");
  changes.bind(1, budget).bind(2, ctx.param("id"));
  json list = json::array();
  while (changes.step()) {
    // The last argument turns exceptions off: text that isn't JSON gives a discarded value,
    // answered as an empty object, so one such entry doesn't fail the whole request.
    json data = json::parse(changes.text(8), nullptr, false);
    list.push_back({{"id", changes.text(0)},
                    {"kind", changes.text(1)},
                    {"status", changes.text(2)},
                    {"actor", changes.text(3)},
                    {"confidence", changes.is_null(4) ? json(nullptr) : json(changes.real(4))},
                    {"at", changes.text(5)},
                    {"target", changes.text(6)},
                    {"target_id", changes.text(7)},
                    {"data", data.is_discarded() ? json::object() : data}});
  }
  answer["changes"] = std::move(list);
  return Reply::of(answer);
}

// The body's fields are read and checked before the transaction opens; the checks that need the
// database are made inside it, together with the insert.
Reply add_transaction(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  std::string account = required_text(body, "account_id");
  std::string date = required_date(body, "date");
  std::int64_t amount = required_pence(body, "amount");
  std::string payee = optional_text(body, "payee").value_or("");
  std::string memo = optional_text(body, "memo").value_or("");
  std::string description = optional_text(body, "description").value_or("");
  // The outer optional says whether the field was sent, the inner whether it held a value; for a
  // new row both empty cases mean no category.
  auto category = nullable_text(body, "category_id").value_or(std::nullopt);

  std::string id = new_id("t");
  Transaction tx(ctx.db);
  if (!account_in_budget(ctx.db, budget, account)) {
    throw bad_request("Choose one of this budget's accounts.");
  }
  if (category && !category_in_budget(ctx.db, budget, *category)) {
    throw bad_request("That category isn't in this budget.");
  }
  ctx.db
      .prepare(
          "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, "
          "description, memo, category_id, cat_source, source, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'manual', ?)")
      .bind(1, id)
      .bind(2, budget)
      .bind(3, account)
      .bind(4, date)
      .bind(5, amount)
      .bind(6, payee)
      .bind(7, description)
      .bind(8, memo)
      .bind(9, category)
      .bind(10, category ? "user" : "")
      .bind(11, now_timestamp())
      .run();
  tx.commit();
  return Reply::of({{"id", id}});
}

// Fields that aren't sent are left alone. A category_id or planned_id sent as null clears the
// value, which is why these are optionals inside optionals.
Reply change_transaction(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& id = ctx.param("id");
  json body = ctx.body();
  auto category = nullable_text(body, "category_id");
  auto memo = optional_text(body, "memo");
  auto planned = nullable_text(body, "planned_id");
  auto planned_date = nullable_text(body, "planned_date");
  if (planned_date && *planned_date && !is_date(**planned_date)) {
    throw bad_request("`planned_date` must be a date written YYYY-MM-DD.");
  }
  auto transfer = optional_bool(body, "transfer");

  Transaction tx(ctx.db);
  auto stored = find(ctx.db, budget, id);
  if (!stored) throw not_found("There is no such transaction.");
  // Binds the value first and the row id second, so statements passed here need their question
  // marks in that order.
  auto set = [&](const char* sql, const DbValue& value) {
    ctx.db.prepare(sql).bind(1, value).bind(2, id).run();
  };
  if (category) {
    if (*category && !category_in_budget(ctx.db, budget, **category)) {
      throw bad_request("That category isn't in this budget.");
    }
    // Clearing the category goes the same way: it too counts as the user's choice, and the old
    // confidence is dropped.
    ctx.db
        .prepare(
            "UPDATE transactions SET category_id = ?, cat_source = 'user', cat_confidence = NULL "
            "WHERE id = ?")
        .bind(1, *category)
        .bind(2, id)
        .run();
  }
  if (memo) set("UPDATE transactions SET memo = ? WHERE id = ?", *memo);
  if (planned) {
    if (*planned && !planned_in_budget(ctx.db, budget, **planned)) {
      throw bad_request("That planned item isn't in this budget's plan.");
    }
    set("UPDATE transactions SET planned_id = ? WHERE id = ?",
        *planned ? DbValue(**planned) : DbValue(nullptr));
    // A payment that pays nothing has no due date; one that does defaults to its own date.
    std::optional<std::string> due;
    // With a planned item but no planned_date, or a null one, a payment dated 2025-03-04 is due
    // 2025-03-04. Without an item due stays empty and the column is cleared.
    if (*planned) due = planned_date && *planned_date ? **planned_date : stored->date;
    set("UPDATE transactions SET planned_date = ? WHERE id = ?",
        due ? DbValue(*due) : DbValue(nullptr));
  } else if (planned_date) {
    set("UPDATE transactions SET planned_date = ? WHERE id = ? AND planned_id IS NOT NULL",
        *planned_date ? DbValue(**planned_date) : DbValue(nullptr));
  }
  // Sending true for a row already in a transfer, or false for one in none, changes nothing.
  if (transfer) {
    if (*transfer) {
      make_transfer(ctx.db, budget, id, *stored);
    } else if (stored->transfer_id) {
      end_transfer(ctx.db, *stored->transfer_id);
    }
  }
  tx.commit();
  // The service does not learn payees yet, so nothing is learned from a category choice.
  return Reply::of({{"learned", false}});
}

Reply delete_transaction(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  auto stored = find(ctx.db, ctx.current_budget().id, id);
  if (!stored) throw not_found("There is no such transaction.");
  if (stored->source != "manual") {
    throw conflict("Only transactions added by hand can be deleted.");
  }
  // The other side is released first, so it isn't left with the transfer id of a deleted row.
  if (stored->transfer_id) end_transfer(ctx.db, *stored->transfer_id);
  ctx.db.prepare("DELETE FROM transactions WHERE id = ?").bind(1, id).run();
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
