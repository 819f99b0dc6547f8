/*
 * Stores statement imports and carries out the database side of adding and undoing them. An
 * import's record moves through its states by save_import, while its uploaded file sits in a
 * separate table and can be deleted earlier. Added transactions carry the import's id, which is
 * how an undo finds them; transactions that another import relies on must first be handed over to
 * it. JSON columns are parsed without exceptions, and unreadable text falls back to an empty value
 * or to no result. No function here opens a database transaction, so a caller that needs several
 * steps to succeed together has to provide one.
 */
#include "store/ledger/imports_store.h"

#include "base/dates.h"

namespace tarvel {

using nlohmann::json;

namespace {

// read_import reads these by index, 0 to 9, and callers that append detail find it at 10. A new
// column has to keep those places or move them all. COALESCE turns the NULL of a deleted account
// into the empty string that ImportRecord uses.
constexpr const char* kImportColumns =
    "id, budget_id, COALESCE(account_id, ''), filename, kind, status, message, created_at, stats, "
    "statement";

// Leaves detail at its default empty object, since not every query selects it; find_import and
// unfinished_adds fill it in themselves.
ImportRecord read_import(const Statement& row) {
  ImportRecord r;
  r.id = row.text(0);
  r.budget_id = row.text(1);
  r.account_id = row.text(2);
  r.filename = row.text(3);
  r.kind = row.text(4);
  r.status = row.text(5);
  r.message = row.text(6);
  r.created_at = row.text(7);
  // The false argument makes a parse failure return a discarded value instead of throwing, so one
  // unreadable row does not stop a whole list from loading.
  r.stats = json::parse(row.text(8), nullptr, false);
  if (r.stats.is_discarded()) r.stats = json::object();
  // A NULL column skips the parse and leaves statement as JSON null, the same value that
  // unreadable text is given below.
  if (!row.is_null(9)) r.statement = json::parse(row.text(9), nullptr, false);
  if (r.statement.is_discarded()) r.statement = nullptr;
  return r;
}

}  // namespace

// An empty account_id and a null statement are stored as SQL NULL, which read_import turns back
// into the same values. The JSON fields need valid UTF-8 strings: dump() throws on others, before
// anything is written.
void insert_import(Db& db, const ImportRecord& r) {
  db.prepare(
        "INSERT INTO statement_imports (id, budget_id, account_id, filename, kind, status, "
        "message, "
        "created_at, stats, statement, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, r.id)
      .bind(2, r.budget_id)
      .bind(3, r.account_id.empty() ? DbValue(nullptr) : DbValue(r.account_id))
      .bind(4, r.filename)
      .bind(5, r.kind)
      .bind(6, r.status)
      .bind(7, r.message)
      .bind(8, r.created_at)
      .bind(9, r.stats.dump())
      .bind(10, r.statement.is_null() ? DbValue(nullptr) : DbValue(r.statement.dump()))
      .bind(11, r.detail.dump())
      .run();
}

// Leaves the account, filename, kind and creation time untouched. Pass a record from find_import
// or unfinished_adds: one from list_imports has an empty detail and a null statement, and saving
// it would overwrite what is stored in both.
void save_import(Db& db, const ImportRecord& r) {
  db.prepare(
        "UPDATE statement_imports SET status = ?, message = ?, stats = ?, statement = ?, detail = "
        "? "
        "WHERE id = ? AND budget_id = ?")
      .bind(1, r.status)
      .bind(2, r.message)
      .bind(3, r.stats.dump())
      .bind(4, r.statement.is_null() ? DbValue(nullptr) : DbValue(r.statement.dump()))
      .bind(5, r.detail.dump())
      .bind(6, r.id)
      .bind(7, r.budget_id)
      .run();
}

std::optional<ImportRecord> find_import(Db& db, const std::string& budget_id,
                                        const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kImportColumns +
                         ", detail FROM statement_imports WHERE id = ? AND budget_id = ?");
  stmt.bind(1, id).bind(2, budget_id);
  if (!stmt.step()) return std::nullopt;
  ImportRecord r = read_import(stmt);
  r.detail = json::parse(stmt.text(10), nullptr, false);
  if (r.detail.is_discarded()) r.detail = json::object();
  return r;
}

std::vector<ImportRecord> list_imports(Db& db, const std::string& budget_id) {
  // The list shows no statement's balances: they are left unread.
  auto stmt = db.prepare(
      "SELECT id, budget_id, COALESCE(account_id, ''), filename, kind, status, message, "
      "created_at, stats, NULL FROM statement_imports WHERE budget_id = ? "
      "ORDER BY created_at DESC, rowid DESC");
  // The literal NULL in the query holds the statement's place at index 9, so read_import still
  // works and sees no statement. Imports created at the same timestamp are ordered by rowid, the
  // later one first.
  stmt.bind(1, budget_id);
  std::vector<ImportRecord> out;
  while (stmt.step()) out.push_back(read_import(stmt));
  return out;
}

std::vector<ImportRecord> unfinished_adds(Db& db) {
  // json_extract gives NULL when detail has no adding key, which leaves out imports that are in
  // the reading state for another reason.
  auto stmt = db.prepare(std::string("SELECT ") + kImportColumns +
                         ", detail FROM statement_imports WHERE status = 'reading' AND "
                         "json_extract(detail, '$.adding') IS NOT NULL ORDER BY rowid");
  std::vector<ImportRecord> out;
  while (stmt.step()) {
    out.push_back(read_import(stmt));
    out.back().detail = json::parse(stmt.text(10), nullptr, false);
    if (out.back().detail.is_discarded()) out.back().detail = json::object();
  }
  return out;
}

std::vector<std::string> import_ids_in_status(Db& db, const std::string& budget_id,
                                              const std::string& status) {
  auto stmt = db.prepare(
      "SELECT id FROM statement_imports WHERE budget_id = ? AND status = ? ORDER BY rowid");
  stmt.bind(1, budget_id).bind(2, status);
  std::vector<std::string> out;
  while (stmt.step()) out.push_back(stmt.text(0));
  return out;
}

void delete_import(Db& db, const std::string& import_id) {
  // The file goes with the record (ON DELETE CASCADE).
  db.prepare("DELETE FROM statement_imports WHERE id = ?").bind(1, import_id).run();
}

// A plain INSERT stamped with the current time, which delete_files_before later compares with its
// cutoff.
void store_import_file(Db& db, const std::string& import_id, const std::string& bytes) {
  db.prepare("INSERT INTO statement_files (import_id, bytes, uploaded_at) VALUES (?, ?, ?)")
      .bind(1, import_id)
      .bind_blob(2, bytes)
      .bind(3, now_timestamp())
      .run();
}

// Gives nullopt when no file is kept, as happens once delete_files_before has removed it while the
// record remains.
std::optional<std::string> load_import_file(Db& db, const std::string& import_id) {
  auto stmt = db.prepare("SELECT bytes FROM statement_files WHERE import_id = ?");
  stmt.bind(1, import_id);
  if (!stmt.step()) return std::nullopt;
  return stmt.text(0);
}

// The comparison is strict, so a file uploaded exactly at the cutoff stays. The cutoff should have
// the form that now_timestamp() writes, since it is compared with those values.
std::int64_t delete_files_before(Db& db, const std::string& cutoff) {
  db.prepare("DELETE FROM statement_files WHERE uploaded_at < ?").bind(1, cutoff).run();
  return db.changes();
}

StoredFiles stored_files_of(Db& db, const std::string& budget_id) {
  // length() of a blob is read from the record's header, without reading the file's bytes.
  auto stmt = db.prepare(
      "SELECT COUNT(*), COALESCE(SUM(LENGTH(f.bytes)), 0) FROM statement_files f "
      "JOIN statement_imports i ON i.id = f.import_id WHERE i.budget_id = ?");
  stmt.bind(1, budget_id);
  // An aggregate without GROUP BY yields one row even when nothing matches, so the result of
  // step() needs no check; COALESCE makes the sum 0 for a budget without files.
  stmt.step();
  return {stmt.integer(0), stmt.integer(1)};
}

// An unreadable mapping is answered like a missing one, so the caller has a single case to handle.
std::optional<json> find_layout(Db& db, const std::string& budget_id, const std::string& key) {
  auto stmt =
      db.prepare("SELECT mapping FROM import_layouts WHERE budget_id = ? AND header_key = ?");
  stmt.bind(1, budget_id).bind(2, key);
  if (!stmt.step()) return std::nullopt;
  json mapping = json::parse(stmt.text(0), nullptr, false);
  if (mapping.is_discarded()) return std::nullopt;
  return mapping;
}

// Keeps one mapping for each budget and header key: saving again replaces the mapping and its
// time. The ON CONFLICT clause depends on a unique constraint over those two columns.
void remember_layout(Db& db, const std::string& budget_id, const std::string& key,
                     const json& mapping) {
  db.prepare(
        "INSERT INTO import_layouts (budget_id, header_key, mapping, updated_at) VALUES (?, ?, ?, "
        "?) "
        "ON CONFLICT (budget_id, header_key) DO UPDATE SET mapping = excluded.mapping, "
        "updated_at = excluded.updated_at")
      .bind(1, budget_id)
      .bind(2, key)
      .bind(3, mapping.dump())
      .bind(4, now_timestamp())
      .run();
}

std::optional<AccountStart> account_start(Db& db, const std::string& budget_id,
                                          const std::string& account_id) {
  auto stmt = db.prepare(
      "SELECT opening_pence, opening_date, opening_known FROM accounts "
      "WHERE id = ? AND budget_id = ?");
  stmt.bind(1, account_id).bind(2, budget_id);
  if (!stmt.step()) return std::nullopt;
  return AccountStart{stmt.integer(0), stmt.text(1), stmt.integer(2) != 0};
}

// Writes the three values together, with known stored as given. The account is found by id alone,
// so the budget has to be checked beforehand, as account_start does.
void move_account_start(Db& db, const std::string& account_id, const AccountStart& start) {
  db.prepare(
        "UPDATE accounts SET opening_pence = ?, opening_date = ?, opening_known = ? WHERE id = ?")
      .bind(1, start.opening_pence)
      .bind(2, start.opening_date)
      .bind(3, std::int64_t{start.known})
      .bind(4, account_id)
      .run();
}

// With an opening balance of 10000 on the 1st, 500 on the 1st, -2000 on the 5th and 300 on the
// 10th, the balance on the 5th is 8000: the 500 is already in the opening balance and the 300
// comes later. A date on or before the opening date gives the opening balance itself. An unknown
// account gives 0, which looks the same as a real balance of zero.
std::int64_t account_balance_on(Db& db, const std::string& account_id, const std::string& date) {
  auto stmt = db.prepare(
      "SELECT a.opening_pence + (SELECT COALESCE(SUM(t.amount), 0) FROM transactions t "
      "  WHERE t.account_id = a.id AND t.budget_id = a.budget_id AND t.date > a.opening_date "
      "  AND t.date <= ?) "
      "FROM accounts a WHERE a.id = ?");
  stmt.bind(1, date).bind(2, account_id);
  return stmt.step() ? stmt.integer(0) : 0;
}

// Ignores the opening date and balance. Because the start is excluded and the end included,
// adjoining ranges such as 1st to 5th and 5th to 9th count the 5th once. The join supplies the
// budget id, which the caller does not pass.
std::int64_t account_sum_between(Db& db, const std::string& account_id, const std::string& after,
                                 const std::string& up_to) {
  auto stmt = db.prepare(
      "SELECT COALESCE(SUM(t.amount), 0) FROM accounts a JOIN transactions t "
      "ON t.account_id = a.id AND t.budget_id = a.budget_id WHERE a.id = ? AND t.date > ? "
      "AND t.date <= ?");
  stmt.bind(1, account_id).bind(2, after).bind(3, up_to);
  return stmt.step() ? stmt.integer(0) : 0;
}

std::vector<StoredTransaction> account_transactions(Db& db, const std::string& account_id,
                                                    const std::string& from,
                                                    const std::string& to) {
  // Transactions of the same day come in rowid order, which keeps the result's order stable
  // between calls.
  auto stmt = db.prepare(
      "SELECT t.id, t.date, t.amount, t.payee, t.description, t.bank_id FROM accounts a "
      "JOIN transactions t ON t.account_id = a.id AND t.budget_id = a.budget_id "
      "WHERE a.id = ? AND t.date >= ? AND t.date <= ? ORDER BY t.date, t.rowid");
  stmt.bind(1, account_id).bind(2, from).bind(3, to);
  std::vector<StoredTransaction> out;
  while (stmt.step()) {
    out.push_back(
        {stmt.text(0), stmt.text(1), stmt.integer(2), stmt.text(3), stmt.text(4), stmt.text(5)});
  }
  return out;
}

// One prepared statement serves all the rows. Without a surrounding transaction each row would
// commit on its own, and a failure midway would leave the earlier rows in place.
void insert_imported_transactions(Db& db, const std::string& budget_id,
                                  const std::string& account_id, const std::string& import_id,
                                  const std::vector<StoredTransaction>& rows) {
  auto stmt = db.prepare(
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, "
      "bank_id, source, import_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'import', ?, ?)");
  // A large statement's rows and their index entries stay in memory until the commit, rather
  // than spilling into the write-ahead log and being read back.
  if (rows.size() > 1000 && db.engine() == DbEngine::kSqlite) {
    // A negative cache_size is in KiB, so this allows 128 MiB. It applies to the connection and
    // stays in force after this function returns.
    db.exec_fixed("PRAGMA cache_size = -131072");
  }
  // Taken once, so the rows of one call share the same created_at.
  const std::string now = now_timestamp();
  for (const auto& r : rows) {
    stmt.bind(1, r.id)
        .bind(2, budget_id)
        .bind(3, account_id)
        .bind(4, r.date)
        .bind(5, r.amount)
        .bind(6, r.payee)
        .bind(7, r.description)
        .bind(8, r.bank_id)
        .bind(9, import_id)
        .bind(10, now);
    stmt.run();
    // The statement has to be reset before the next row's values can be bound to it.
    stmt.reset();
  }
}

void record_relied_on(Db& db, const std::string& import_id, const std::vector<std::string>& ids) {
  // Recording the same pair again does nothing, so repeated ids in the list or a second call are
  // harmless.
  auto stmt = db.prepare(
      "INSERT INTO import_reliance (import_id, transaction_id) VALUES (?, ?) "
      "ON CONFLICT DO NOTHING");
  for (const auto& id : ids) {
    stmt.bind(1, import_id).bind(2, id);
    stmt.run();
    stmt.reset();
  }
}

// Has to run before remove_import_transactions, which deletes whatever still carries the import's
// id. Say the first import added two transactions and two later finished imports rely on one of
// them: that one moves to the earlier of the two, the other stays with the first import, and the
// answer is 1.
std::int64_t hand_over_relied_on(Db& db, const std::string& budget_id,
                                 const std::string& import_id) {
  // The earliest added import that relies on each one takes it.
  static constexpr const char* kRelying =
      "SELECT r.import_id FROM import_reliance r JOIN statement_imports s ON s.id = r.import_id "
      "WHERE r.transaction_id = transactions.id AND s.status = 'done' AND r.import_id <> ? "
      "ORDER BY s.created_at, s.rowid LIMIT 1";
  // The subquery appears twice, so its placeholder is bound twice, at 1 and 4, around the two of
  // the outer WHERE. The EXISTS test is needed because the SET subquery gives NULL when no other
  // import relies on a transaction; without it those rows would lose their import_id and the undo
  // would no longer find them.
  db.prepare(std::string("UPDATE transactions SET import_id = (") + kRelying +
             ") WHERE import_id = ? AND budget_id = ? AND EXISTS (" + kRelying + ")")
      .bind(1, import_id)
      .bind(2, import_id)
      .bind(3, budget_id)
      .bind(4, import_id)
      .run();
  return db.changes();
}

// The order of steps matters: the first two find the recorded changes and the transfers by looking
// up the import's transactions, so those rows must still exist. Deleting them first would leave
// those lookups empty.
std::int64_t remove_import_transactions(Db& db, const std::string& budget_id,
                                        const std::string& import_id) {
  // Changes about the import's transactions, or recorded by the import itself (balance checks).
  db.prepare(
        "DELETE FROM ai_changes WHERE budget_id = ? AND ((target = 'transaction' AND target_id IN "
        "(SELECT id FROM transactions WHERE import_id = ? AND budget_id = ?)) OR "
        "json_extract(data, '$.import_id') = ? OR json_extract(data, '$.other') IN "
        "(SELECT id FROM transactions WHERE import_id = ? AND budget_id = ?))")
      .bind(1, budget_id)
      .bind(2, import_id)
      .bind(3, budget_id)
      .bind(4, import_id)
      .bind(5, import_id)
      .bind(6, budget_id)
      .run();
  // The other side of a transfer stays, as an ordinary transaction.
  db.prepare(
        "UPDATE transactions SET transfer_id = NULL WHERE transfer_id IN (SELECT transfer_id FROM "
        "transactions WHERE import_id = ? AND budget_id = ? AND transfer_id IS NOT NULL)")
      .bind(1, import_id)
      .bind(2, budget_id)
      .run();
  db.prepare("DELETE FROM transactions WHERE import_id = ? AND budget_id = ?")
      .bind(1, import_id)
      .bind(2, budget_id)
      .run();
  // Counts the rows of the last DELETE only, not the changes removed or the transfers ended above,
  // so no other statement may come between.
  return db.changes();
}

}  // namespace tarvel
