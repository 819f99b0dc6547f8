// A small RAII wrapper over the database: one connection, prepared statements only,
// transactions. The engine (SQLite, or PostgreSQL for a shared service) is chosen by the
// address it is opened with; callers write SQL that both engines take.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvel {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The disk (or the database's size limit) is full: nothing of the write was kept.
struct DbFull : DbError {
  using DbError::DbError;
};

// Another transaction's work conflicted with this one's (PostgreSQL's serialisation failure or
// deadlock): nothing of it was kept, and the whole transaction may be tried again.
struct DbConflict : DbError {
  using DbError::DbError;
};

// A value bound to a statement parameter: NULL, an integer, a real or a text.
using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

namespace engine {
class StatementEngine;
class ConnectionEngine;
}  // namespace engine

// Which engine a connection speaks to, for the few statements that must differ.
enum class DbEngine { kSqlite, kPostgresql };

class Statement {
 public:
  explicit Statement(std::unique_ptr<engine::StatementEngine> impl);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;

  // Parameters are numbered from 1, as in SQLite; the SQL names them ? or ?N.
  Statement& bind(int index, const DbValue& value);
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind_all(const std::vector<DbValue>& values);
  // Bytes that are not text (a file as uploaded).
  Statement& bind_blob(int index, std::string_view bytes);

  // Advances to the next row; false when there are no more.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;

 private:
  std::unique_ptr<engine::StatementEngine> impl_;
};

class Db;

// One unit of work's use of the database: a pooled reader's snapshot, or the writer connection
// under its lock. Gives the connection back (or the lock up) when it ends.
class DbTurn {
 public:
  DbTurn(DbTurn&& other) noexcept;
  DbTurn& operator=(DbTurn&&) = delete;
  DbTurn(const DbTurn&) = delete;
  DbTurn& operator=(const DbTurn&) = delete;
  ~DbTurn();

  Db& db() const { return *db_; }
  // The writer's lock held for this turn; null for a reader, which holds none.
  std::unique_lock<std::mutex>* lock() { return lock_.owns_lock() ? &lock_ : nullptr; }

 private:
  friend class Db;
  DbTurn(Db* db, std::unique_lock<std::mutex> lock) : db_(db), lock_(std::move(lock)) {}
  Db* db_;
  std::unique_lock<std::mutex> lock_;
};

// A connection to the database (a SQLite file, or a postgresql:// address). The one made with
// a path or an address is the writer: writes are made
// on it one at a time, under lock(). Reads can instead take a snapshot on a connection of their
// own from a pool (read()), so that they wait neither for each other nor for a writer.
class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Statement prepare(std::string_view sql);
  DbEngine engine() const { return engine_; }
  // Runs a fixed statement that takes no parameters (schema, pragmas).
  void exec_fixed(const char* sql);
  std::int64_t changes() const;
  bool in_transaction() const;
  // True for a pooled reader.
  bool is_reader() const { return owner_ != nullptr; }

  // Writes are made one at a time; callers hold this for their whole unit of work.
  std::unique_lock<std::mutex> lock();
  // The writer, under its lock.
  DbTurn write() { return DbTurn(this, lock()); }
  // A consistent snapshot on a pooled read-only connection: it sees everything committed
  // before its first read and nothing after. A Transaction on it still writes, one at a time
  // with the writer, and the reads after it see what it wrote.
  DbTurn read();

  // The most pooled readers open at once; more readers wait for one to be given back.
  static constexpr std::size_t kMaxReaders = 8;

 private:
  friend class DbTurn;
  friend class Transaction;
  Db(const std::string& path, Db* owner);
  void give_back(Db* reader);

  std::unique_ptr<engine::ConnectionEngine> conn_;
  DbEngine engine_ = DbEngine::kSqlite;
  std::string path_;
  Db* owner_ = nullptr;  // a reader's writer
  std::mutex mutex_;     // the writer's lock
  // The writer's pool of readers.
  std::mutex pool_mutex_;
  std::condition_variable pool_free_;
  std::vector<std::unique_ptr<Db>> idle_;
  std::size_t open_readers_ = 0;
};

// Commits on commit(); rolls back when left without committing (an exception, an early return).
// On the writer the caller already holds its lock; on a pooled reader the transaction ends the
// snapshot, takes the writer's lock for its own time, and a fresh snapshot follows it.
class Transaction {
 public:
  // What a reader's transaction does when another write has the turn.
  enum class IfBusy { kWait, kSkip };
  explicit Transaction(Db& db, IfBusy if_busy = IfBusy::kWait);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // False when it was to skip and another write had the turn: nothing was begun.
  bool started() const { return started_; }
  void commit();

 private:
  void finish() noexcept;
  Db& db_;
  std::unique_lock<std::mutex> write_lock_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace tarvel
