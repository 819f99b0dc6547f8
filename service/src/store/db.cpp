#include "store/db.h"

#include <map>
#include <unordered_map>

#include "store/db_damaged.h"
#include "store/migrations.h"

namespace tarvel {

namespace {
constexpr const char* kDamaged = "the database file is damaged";

bool is_damage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  std::string message = what + ": " + (db ? sqlite3_errmsg(db) : "no connection");
  if (db && sqlite3_errcode(db) == SQLITE_FULL) throw DbFull(message);
  if (db && is_damage(sqlite3_errcode(db)))
    throw DbDamaged(std::string(kDamaged) + " (" + message + ")");
  throw DbError(message);
}
}  // namespace

namespace {

// Statements kept prepared, per connection: each text of SQL is prepared once and lent out
// again for the next call, reset and with its parameters cleared. A text asked for again while
// its statement is still lent (a nested use), or past the bound, gets one of its own.
class KeptStatements {
 public:
  static KeptStatements& all() {
    static KeptStatements kept;
    return kept;
  }

  // A kept statement for `sql` on `db`, now lent; null when none is free.
  sqlite3_stmt* borrow(sqlite3* db, std::string_view sql) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& connection = connections_[db];
    auto found = connection.idle.find(sql);
    if (found == connection.idle.end() || !found->second) return nullptr;
    sqlite3_stmt* stmt = found->second;
    found->second = nullptr;
    lent_[stmt] = db;
    return stmt;
  }

  // Keeps a freshly prepared statement for later calls, lent now; false when it is not kept.
  bool keep(sqlite3* db, std::string_view sql, sqlite3_stmt* stmt) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& connection = connections_[db];
    if (connection.idle.size() >= kMaxPerConnection) return false;
    if (!connection.idle.emplace(std::string(sql), nullptr).second) return false;
    connection.sql_of[stmt] = std::string(sql);
    lent_[stmt] = db;
    return true;
  }

  // Takes back a lent statement; false when it is not a kept one (the caller finalises it).
  bool give_back(sqlite3_stmt* stmt) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto lent = lent_.find(stmt);
    if (lent == lent_.end()) return false;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto& connection = connections_[lent->second];
    connection.idle[connection.sql_of[stmt]] = stmt;
    lent_.erase(lent);
    return true;
  }

  // Finalises a closing connection's statements (none of them is lent by then).
  void forget(sqlite3* db) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = connections_.find(db);
    if (found == connections_.end()) return;
    for (auto& [stmt, sql] : found->second.sql_of) {
      lent_.erase(stmt);
      sqlite3_finalize(stmt);
    }
    connections_.erase(found);
  }

 private:
  static constexpr std::size_t kMaxPerConnection = 512;
  struct Connection {
    std::map<std::string, sqlite3_stmt*, std::less<>> idle;  // null while lent
    std::unordered_map<sqlite3_stmt*, std::string> sql_of;
  };
  std::mutex mutex_;
  std::unordered_map<sqlite3*, Connection> connections_;
  std::unordered_map<sqlite3_stmt*, sqlite3*> lent_;
};

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  stmt_ = KeptStatements::all().borrow(db, sql);
  if (stmt_) return;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    fail(db, "prepare");
  }
  if (stmt_) KeptStatements::all().keep(db, sql, stmt_);
}

Statement::~Statement() {
  if (stmt_ && KeptStatements::all().give_back(stmt_)) return;
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const DbValue& value) {
  std::visit([&](const auto& v) { bind(index, v); }, value);
  return *this;
}

Statement& Statement::bind_all(const std::vector<DbValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

namespace {
// Each connection's page cache is bounded (the writer and up to kMaxReaders readers each have
// one). The database file is not memory-mapped: mapped pages count once per connection in the
// service's resident size, and the totals and balances no longer need the whole table at hand.
constexpr const char* kCacheSize = "PRAGMA cache_size = -4096";  // KiB

// Refuses a file that can't be written, was written by a newer program, or is damaged. Only
// reads: a database from a newer program is refused before this one changes anything in it
// (its journal mode included).
void check_file(sqlite3* db) {
  // A file that cannot be written (read-only, or in a folder that is) would fail at the first
  // change instead.
  if (sqlite3_db_readonly(db, "main") == 1) {
    throw DbError("the file can't be written (is it read-only?)");
  }
  std::int64_t version = 0;
  {
    Statement stmt(db, "PRAGMA user_version");
    stmt.step();
    version = stmt.integer(0);
  }
  if (version > latest_schema_version()) {
    throw DbError("it was written by a newer version of Tarvel Budget (schema " +
                  std::to_string(version) + "); update the app to open it");
  }
  Statement check(db, "PRAGMA quick_check");
  std::string problems;
  while (check.step()) {
    std::string line = check.text(0);
    if (line == "ok") continue;
    if (problems.size() < 300) problems += (problems.empty() ? "" : "; ") + line;
  }
  if (!problems.empty()) throw DbDamaged(std::string(kDamaged) + " (" + problems + ")");
}

}  // namespace

Db::Db(const std::string& path) : Db(path, nullptr) {}

Db::Db(const std::string& path, Db* owner) : path_(path), owner_(owner) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = "cannot open " + path + ": " + sqlite3_errmsg(db_);
    sqlite3_close(db_);
    throw DbError(message);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    // The writer looks at the file before anything may change it.
    if (!owner_) check_file(db_);
    if (!owner_) exec_fixed("PRAGMA journal_mode = WAL");
    exec_fixed("PRAGMA foreign_keys = ON");
    exec_fixed("PRAGMA synchronous = NORMAL");
    exec_fixed(kCacheSize);
    // A reader writes only inside a Transaction, which lifts this for its own time.
    if (owner_) exec_fixed("PRAGMA query_only = ON");
  } catch (const DbFull& e) {
    sqlite3_close_v2(db_);
    throw DbFull("cannot open " + path + ": " + e.what());
  } catch (const DbDamaged& e) {
    sqlite3_close_v2(db_);
    throw DbDamaged("cannot open " + path + ": " + e.what());
  } catch (const DbError& e) {
    sqlite3_close_v2(db_);
    throw DbError("cannot open " + path + ": " + e.what());
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

Db::~Db() {
  idle_.clear();
  KeptStatements::all().forget(db_);
  sqlite3_close_v2(db_);
}

void Db::exec_fixed(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    if ((rc & 0xff) == SQLITE_FULL) throw DbFull(message);
    if (is_damage(rc)) throw DbDamaged(std::string(kDamaged) + " (" + message + ")");
    throw DbError(message);
  }
}

std::int64_t Db::changes() const { return sqlite3_changes64(db_); }

bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::unique_lock<std::mutex> Db::lock() {
  return std::unique_lock<std::mutex>(owner_ ? owner_->mutex_ : mutex_);
}

DbTurn Db::read() {
  if (owner_) throw DbError("a reader has no readers of its own");
  std::unique_ptr<Db> reader;
  {
    std::unique_lock<std::mutex> pool(pool_mutex_);
    pool_free_.wait(pool, [&] { return !idle_.empty() || open_readers_ < kMaxReaders; });
    if (!idle_.empty()) {
      reader = std::move(idle_.back());
      idle_.pop_back();
    } else {
      ++open_readers_;
    }
  }
  try {
    if (!reader) reader.reset(new Db(path_, this));
    // The snapshot starts at the first read and lasts until the turn ends.
    reader->exec_fixed("BEGIN");
  } catch (...) {
    give_back(reader.release());
    throw;
  }
  return DbTurn(reader.release(), {});
}

void Db::give_back(Db* reader) {
  std::unique_ptr<Db> owned(reader);
  if (owned && owned->in_transaction()) {
    try {
      owned->exec_fixed("ROLLBACK");
    } catch (...) {
      owned.reset();  // a connection in an unknown state is not used again
    }
  }
  {
    std::lock_guard<std::mutex> pool(pool_mutex_);
    if (owned) {
      idle_.push_back(std::move(owned));
    } else {
      --open_readers_;
    }
  }
  pool_free_.notify_one();
}

DbTurn::DbTurn(DbTurn&& other) noexcept : db_(other.db_), lock_(std::move(other.lock_)) {
  other.db_ = nullptr;
}

DbTurn::~DbTurn() {
  if (db_ && db_->owner_) db_->owner_->give_back(db_);
}

Transaction::Transaction(Db& db, IfBusy if_busy) : db_(db) {
  if (db_.is_reader()) {
    std::unique_lock<std::mutex> lock(db_.owner_->mutex_, std::defer_lock);
    if (if_busy == IfBusy::kSkip) {
      if (!lock.try_lock()) return;
    } else {
      lock.lock();
    }
    write_lock_ = std::move(lock);
    // The write starts from what is committed now, not from this reader's older snapshot.
    if (db_.in_transaction()) db_.exec_fixed("COMMIT");
    db_.exec_fixed("PRAGMA query_only = OFF");
  }
  try {
    db_.exec_fixed("BEGIN IMMEDIATE");
  } catch (...) {
    finish();
    throw;
  }
  started_ = true;
}

Transaction::~Transaction() {
  if (started_ && !done_) {
    try {
      db_.exec_fixed("ROLLBACK");
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done in a destructor
    }
    finish();
  }
}

void Transaction::commit() {
  if (!started_) throw DbError("commit of a transaction that never began");
  db_.exec_fixed("COMMIT");
  done_ = true;
  finish();
}

void Transaction::finish() noexcept {
  if (!db_.is_reader()) return;
  // Each step on its own: the lock is given up whatever happens, and a reader left in an
  // unknown state is dropped when its turn ends.
  try {
    db_.exec_fixed("PRAGMA query_only = ON");
  } catch (...) {  // NOLINT(bugprone-empty-catch): see above
  }
  write_lock_ = {};
  try {
    db_.exec_fixed("BEGIN");
  } catch (...) {  // NOLINT(bugprone-empty-catch): see above
  }
}

}  // namespace tarvel
