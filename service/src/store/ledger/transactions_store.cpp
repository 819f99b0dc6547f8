#include "store/ledger/transactions_store.h"

#include "store/change_data.h"

namespace tarvel::store {

namespace {

// The columns of a TransactionRecord, in the order read_record expects.
constexpr const char* kColumns =
    "id, account_id, date, amount, payee, description, memo, category_id, cat_source, "
    "cat_confidence, review, planned_id, planned_date, transfer_id, source, import_id";

TransactionRecord read_record(const Statement& row) {
  return TransactionRecord{
      row.text(0),           row.text(1),
      row.text(2),           row.integer(3),
      row.text(4),           row.text(5),
      row.text(6),           row.optional_text(7),
      row.text(8),           row.is_null(9) ? std::nullopt : std::optional<double>(row.real(9)),
      row.text(10),          row.optional_text(11),
      row.optional_text(12), row.optional_text(13),
      row.text(14),          row.optional_text(15)};
}

// LIKE with the user's text taken literally.
std::string like_pattern(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// The trigram index holds every run of three characters: a shorter text finds nothing there.
bool indexable_text(const std::string& text) {
  std::size_t characters = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++characters;
  }
  return characters >= 3;
}

// Every run of three characters of the user's text, each taken literally, all required: the
// index keeps which rows hold a run, not where, so this names a few more rows than hold the
// whole text, and LIKE keeps exactly those that do.
std::string trigram_query(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  std::string out;
  for (std::size_t c = 0; c + 3 < starts.size(); ++c) {
    if (!out.empty()) out += " AND ";
    out += '"';
    for (std::size_t i = starts[c]; i < starts[c + 3]; ++i) {
      if (text[i] == '"') out += '"';
      out += text[i];
    }
    out += '"';
  }
  return out;
}

// The clause in the form the connection's engine takes.
std::pair<const std::string&, const std::vector<DbValue>&> clause_for(const Db& db,
                                                                      const WhereClause& w) {
  if (db.engine() == DbEngine::kPostgresql && !w.postgresql_sql.empty()) {
    return {w.postgresql_sql, w.postgresql_params};
  }
  return {w.sql, w.params};
}

}  // namespace

bool searches_text_index(const TransactionFilter& f) {
  return !f.search.empty() && !f.search_pence && indexable_text(f.search);
}

WhereClause transaction_where_clause(const std::string& budget_id, const TransactionFilter& f,
                                     bool from_text_index) {
  // Both engines' forms are built side by side; they differ only in how text is searched.
  WhereClause w;
  WhereClause pg;
  auto text = [&](const char* sql) {
    w.sql += sql;
    pg.sql += sql;
  };
  auto param = [&](const DbValue& value) {
    w.params.push_back(value);
    pg.params.push_back(value);
  };
  // Only checked (`+`), so that SQLite starts from the text index's candidates.
  w.sql += from_text_index && searches_text_index(f) ? "+" : "";
  text("budget_id = ?");
  param(budget_id);
  auto add = [&](const char* sql, const std::string& value) {
    text(" AND ");
    text(sql);
    param(value);
  };
  if (!f.account_id.empty()) add("account_id = ?", f.account_id);
  switch (f.category) {
    case TransactionFilter::Category::kNone:
      text(" AND category_id IS NULL AND transfer_id IS NULL");
      break;
    case TransactionFilter::Category::kTransfers:
      text(" AND transfer_id IS NOT NULL");
      break;
    case TransactionFilter::Category::kOne:
      add("category_id = ?", f.category_id);
      break;
    case TransactionFilter::Category::kAny:
      break;
  }
  if (!f.search.empty()) {
    std::string pattern = like_pattern(f.search);
    text(" AND (");
    if (!f.search_pence && indexable_text(f.search)) {
      // The trigram index names the candidates (it folds more letters' case than LIKE does);
      // LIKE then keeps exactly the rows it would have found alone.
      w.sql +=
          "rowid IN (SELECT rowid FROM transactions_text WHERE transactions_text MATCH ?) AND ";
      w.params.emplace_back(std::in_place_type<std::string>, trigram_query(f.search));
    }
    w.sql += "(payee LIKE ? ESCAPE '\\' OR description LIKE ? ESCAPE '\\')";
    // SQLite's LIKE folds the case of ASCII letters only, as lower() does in the C locale the
    // database is made with; the trigram index on the lowered texts finds the candidates.
    pg.sql +=
        "(lower(payee) LIKE lower(?) ESCAPE '\\' OR lower(description) LIKE lower(?) "
        "ESCAPE '\\')";
    param(pattern);
    param(pattern);
    if (f.search_pence) {
      text(" OR amount = ? OR amount = ?");
      param(*f.search_pence);
      param(-*f.search_pence);
    }
    text(")");
  }
  if (f.review == TransactionFilter::Review::kWaiting) {
    text(" AND review <> ''");
  } else if (f.review == TransactionFilter::Review::kExactly) {
    // Said outright, so that the index of the waiting transactions serves it.
    if (!f.review_value.empty()) text(" AND review <> ''");
    add("review = ?", f.review_value);
  }
  if (!f.from.empty()) add("date >= ?", f.from);
  if (!f.to.empty()) add("date <= ?", f.to);
  if (!f.planned_id.empty()) add("planned_id = ?", f.planned_id);
  if (!f.import_id.empty()) add("import_id = ?", f.import_id);
  w.postgresql_sql = std::move(pg.sql);
  w.postgresql_params = std::move(pg.params);
  return w;
}

Totals transaction_totals(Db& db, const std::string& budget_id, const TransactionFilter& f) {
  using Filter = TransactionFilter;
  bool whole_budget_or_account = f.category == Filter::Category::kAny && f.search.empty() &&
                                 f.review == Filter::Review::kAny && f.from.empty() &&
                                 f.to.empty() && f.planned_id.empty() && f.import_id.empty();
  if (whole_budget_or_account) {
    // From the accounts' kept totals, without visiting a transaction.
    auto totals = db.prepare(
        "SELECT COALESCE(SUM(transaction_count), 0), COALESCE(SUM(amount_sum), 0) "
        "FROM account_totals WHERE budget_id = ?1 AND (?2 = '' OR account_id = ?2)");
    totals.bind(1, budget_id).bind(2, f.account_id);
    totals.step();
    return Totals{totals.integer(0), totals.integer(1)};
  }
  // Every match is visited to count it: from the text index's candidates, not the whole budget.
  WhereClause clause = transaction_where_clause(budget_id, f, true);
  auto [sql, params] = clause_for(db, clause);
  auto totals =
      db.prepare("SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM transactions WHERE " + sql);
  totals.bind_all(params);
  totals.step();
  return Totals{totals.integer(0), totals.integer(1)};
}

WhereClause transaction_page_clause(const std::string& budget_id, const TransactionFilter& f,
                                    const Totals& totals) {
  // Sorting this many costs about what walking the budget's dates to find a page of them does
  // when they are rare; with more, the walk stops early.
  constexpr std::int64_t kFewMatches = 5000;
  return transaction_where_clause(budget_id, f, totals.count <= kFewMatches);
}

std::vector<TransactionRecord> transaction_page(Db& db, const WhereClause& where,
                                                std::int64_t limit, std::int64_t offset) {
  auto [sql, params] = clause_for(db, where);
  auto page = db.prepare(std::string("SELECT ") + kColumns + " FROM transactions WHERE " + sql +
                         " ORDER BY date DESC, rowid DESC LIMIT ? OFFSET ?");
  page.bind_all(params);
  page.bind(static_cast<int>(params.size()) + 1, limit);
  page.bind(static_cast<int>(params.size()) + 2, offset);
  std::vector<TransactionRecord> out;
  while (page.step()) out.push_back(read_record(page));
  return out;
}

std::optional<TransactionRecord> find_transaction(Db& db, const std::string& budget_id,
                                                  const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM transactions WHERE id = ? AND budget_id = ?");
  stmt.bind(1, id).bind(2, budget_id);
  if (!stmt.step()) return std::nullopt;
  return read_record(stmt);
}

std::optional<TransferSide> other_transfer_side(Db& db, const std::string& budget_id,
                                                const std::string& transfer_id,
                                                const std::string& id) {
  auto pair = db.prepare(
      "SELECT id, account_id, date, amount FROM transactions "
      "WHERE transfer_id = ? AND id <> ? AND budget_id = ? LIMIT 1");
  pair.bind(1, transfer_id).bind(2, id).bind(3, budget_id);
  if (!pair.step()) return std::nullopt;
  return TransferSide{pair.text(0), pair.text(1), pair.text(2), pair.integer(3)};
}

std::optional<std::string> transfer_partner(Db& db, const std::string& budget_id,
                                            const TransactionRecord& tx, int within_days) {
  auto pair = db.prepare(
      "SELECT id FROM transactions WHERE budget_id = ? AND account_id <> ? AND amount = ? "
      "AND transfer_id IS NULL AND id <> ? "
      "AND ABS(julianday(date) - julianday(?)) <= ? "
      "ORDER BY ABS(julianday(date) - julianday(?)), rowid LIMIT 1");
  pair.bind(1, budget_id)
      .bind(2, tx.account_id)
      .bind(3, -tx.amount)
      .bind(4, tx.id)
      .bind(5, tx.date)
      .bind(6, within_days)
      .bind(7, tx.date);
  if (!pair.step()) return std::nullopt;
  return pair.text(0);
}

void set_transfer(Db& db, const std::string& id, const std::string& transfer_id) {
  db.prepare("UPDATE transactions SET transfer_id = ? WHERE id = ?")
      .bind(1, transfer_id)
      .bind(2, id)
      .run();
}

void end_transfer(Db& db, const std::string& transfer_id) {
  db.prepare("UPDATE transactions SET transfer_id = NULL WHERE transfer_id = ?")
      .bind(1, transfer_id)
      .run();
}

namespace {
// A change's data as recorded, as JSON text.
std::string read_change_data(const std::string& kind, const std::string& stored) {
  auto data = nlohmann::json::parse(stored, nullptr, false);
  if (data.is_discarded()) return stored;
  return change_data_from_stored(kind, std::move(data)).dump();
}
}  // namespace

// The budget is only checked (`+`): the record's own index is the way in, not the budget's log
// in time order, which the ORDER BY would otherwise tempt the planner to walk.
std::vector<ChangeRecord> changes_of(Db& db, const std::string& budget_id,
                                     const std::string& target, const std::string& target_id) {
  auto changes = db.prepare(
      "SELECT id, kind, status, actor, confidence, at, target, target_id, data FROM ai_changes "
      "WHERE +budget_id = ? AND target = ? AND target_id = ? ORDER BY at, rowid");
  changes.bind(1, budget_id).bind(2, target).bind(3, target_id);
  std::vector<ChangeRecord> out;
  while (changes.step()) {
    out.push_back(ChangeRecord{
        changes.text(0), changes.text(1), changes.text(2), changes.text(3),
        changes.is_null(4) ? std::nullopt : std::optional<double>(changes.real(4)), changes.text(5),
        changes.text(6), changes.text(7), read_change_data(changes.text(1), changes.text(8))});
  }
  return out;
}

void insert_transaction(Db& db, const NewTransaction& t) {
  db.prepare(
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, "
        "description, memo, category_id, cat_source, source, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, t.id)
      .bind(2, t.budget_id)
      .bind(3, t.account_id)
      .bind(4, t.date)
      .bind(5, t.amount)
      .bind(6, t.payee)
      .bind(7, t.description)
      .bind(8, t.memo)
      .bind(9, t.category_id)
      .bind(10, t.cat_source)
      .bind(11, t.source)
      .bind(12, t.created_at)
      .run();
}

void set_user_category(Db& db, const std::string& id, const std::optional<std::string>& category) {
  db.prepare(
        "UPDATE transactions SET category_id = ?, cat_source = 'user', cat_confidence = NULL "
        "WHERE id = ?")
      .bind(1, category)
      .bind(2, id)
      .run();
}

void set_memo(Db& db, const std::string& id, const std::string& memo) {
  db.prepare("UPDATE transactions SET memo = ? WHERE id = ?").bind(1, memo).bind(2, id).run();
}

void set_planned(Db& db, const std::string& id, const std::optional<std::string>& planned_id,
                 const std::optional<std::string>& planned_date) {
  db.prepare("UPDATE transactions SET planned_id = ?, planned_date = ? WHERE id = ?")
      .bind(1, planned_id)
      .bind(2, planned_date)
      .bind(3, id)
      .run();
}

void set_planned_date_if_linked(Db& db, const std::string& id,
                                const std::optional<std::string>& planned_date) {
  db.prepare("UPDATE transactions SET planned_date = ? WHERE id = ? AND planned_id IS NOT NULL")
      .bind(1, planned_date)
      .bind(2, id)
      .run();
}

void remove_transaction(Db& db, const std::string& id) {
  db.prepare("DELETE FROM transactions WHERE id = ?").bind(1, id).run();
}

bool planned_in_budget(Db& db, const std::string& budget_id, const std::string& planned_id) {
  auto stmt = db.prepare("SELECT 1 FROM planned_items WHERE id = ? AND budget_id = ?");
  stmt.bind(1, planned_id).bind(2, budget_id);
  return stmt.step();
}

void for_each_export_row(Db& db, const std::string& budget_id,
                         const std::function<void(const ExportRow&)>& row) {
  auto stmt = db.prepare(
      "SELECT t.date, a.name, t.amount, t.payee, t.description, t.memo, "
      "  COALESCE(c.name, ''), COALESCE(g.name, ''), t.transfer_id IS NOT NULL, t.source, t.id "
      "FROM transactions t JOIN accounts a ON a.id = t.account_id "
      "LEFT JOIN categories c ON c.id = t.category_id "
      "LEFT JOIN category_groups g ON g.id = c.group_id "
      "WHERE t.budget_id = ? ORDER BY t.date, t.rowid");
  stmt.bind(1, budget_id);
  while (stmt.step()) {
    row(ExportRow{stmt.text(0), stmt.text(1), stmt.integer(2), stmt.text(3), stmt.text(4),
                  stmt.text(5), stmt.text(6), stmt.text(7), stmt.integer(8) != 0, stmt.text(9),
                  stmt.text(10)});
  }
}

}  // namespace tarvel::store
