// The SQLite engine: the embedded default, one file in WAL mode.
#include "store/engines/sqlite_engine.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "store/db_damaged.h"
#include "store/engines/engine.h"
#include "store/migrations.h"

namespace tarvel::engine {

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

class SqliteStatement final : public StatementEngine {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    stmt_ = KeptStatements::all().borrow(db, sql);
    if (stmt_) return;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
      fail(db, "prepare");
    }
    if (stmt_) KeptStatements::all().keep(db, sql, stmt_);
  }
  ~SqliteStatement() override {
    if (stmt_ && KeptStatements::all().give_back(stmt_)) return;
    sqlite3_finalize(stmt_);
  }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bind_null(int index) override {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  }
  void bind_integer(int index, std::int64_t value) override {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  }
  void bind_real(int index, double value) override {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  }
  void bind_text(int index, std::string_view value) override {
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      fail(db_, "bind");
    }
  }
  // Kept as text, as before: the reader of a file reads its bytes the same way.
  void bind_blob(int index, std::string_view value) override { bind_text(index, value); }

  bool step() override {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
  }
  void reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  bool is_null(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double real(int column) const override { return sqlite3_column_double(stmt_, column); }
  std::string text(int column) const override {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Each connection's page cache is bounded (the writer and up to kMaxReaders readers each have
// one). The database file is not memory-mapped: mapped pages count once per connection in the
// service's resident size, and the totals and balances no longer need the whole table at hand.
constexpr const char* kCacheSize = "PRAGMA cache_size = -4096";  // KiB

class SqliteConnection final : public ConnectionEngine {
 public:
  SqliteConnection(const std::string& path, bool reader) {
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
      if (!reader) check_file();
      if (!reader) exec("PRAGMA journal_mode = WAL");
      exec("PRAGMA foreign_keys = ON");
      exec("PRAGMA synchronous = NORMAL");
      exec(kCacheSize);
      // A reader writes only inside a Transaction, which lifts this for its own time.
      if (reader) exec("PRAGMA query_only = ON");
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
  ~SqliteConnection() override {
    KeptStatements::all().forget(db_);
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  std::unique_ptr<StatementEngine> prepare(std::string_view sql) override {
    return std::make_unique<SqliteStatement>(db_, sql);
  }
  void exec(const char* sql) override {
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
  std::int64_t changes() const override { return sqlite3_changes64(db_); }
  bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  void begin_write() override { exec("BEGIN IMMEDIATE"); }
  void begin_snapshot() override { exec("BEGIN"); }
  void set_read_only(bool read_only) override {
    exec(read_only ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
  }

 private:
  // Refuses a file that can't be written, was written by a newer program, or is damaged. Only
  // reads: a database from a newer program is refused before this one changes anything in it
  // (its journal mode included).
  void check_file() {
    // A file that cannot be written (read-only, or in a folder that is) would fail at the first
    // change instead.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      throw DbError("the file can't be written (is it read-only?)");
    }
    std::int64_t version = 0;
    {
      SqliteStatement stmt(db_, "PRAGMA user_version");
      stmt.step();
      version = stmt.integer(0);
    }
    if (version > latest_schema_version()) {
      throw DbError("it was written by a newer version of Tarvel Budget (schema " +
                    std::to_string(version) + "); update the app to open it");
    }
    SqliteStatement check(db_, "PRAGMA quick_check");
    std::string problems;
    while (check.step()) {
      std::string line = check.text(0);
      if (line == "ok") continue;
      if (problems.size() < 300) problems += (problems.empty() ? "" : "; ") + line;
    }
    if (!problems.empty()) throw DbDamaged(std::string(kDamaged) + " (" + problems + ")");
  }

  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<ConnectionEngine> open_sqlite(const std::string& path, bool reader) {
  return std::make_unique<SqliteConnection>(path, reader);
}

}  // namespace tarvel::engine
