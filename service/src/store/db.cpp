/*
 * Gives SQLite and PostgreSQL connections one interface and shares them between threads. Statement
 * and Db forward to the engine picked from the address. The writer keeps a bounded pool of
 * readers: read() takes or opens one and starts its snapshot, and the DbTurn hands it back at its
 * end. A Transaction on a reader ends that snapshot, borrows the writer's lock and write access,
 * and finish() then restores the read-only state with a new snapshot.
 */
#include "store/db.h"

#include "store/conflict_retry.h"
#include "store/engines/engine.h"
#include "store/engines/postgresql_engine.h"
#include "store/engines/sqlite_engine.h"

namespace tarvel {

namespace engine {

bool is_postgresql_address(std::string_view target) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
  // target with neither prefix is opened as SQLite.
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<ConnectionEngine> open(const std::string& target, bool reader) {
  if (is_postgresql_address(target)) return open_postgresql(target, reader);
  return open_sqlite(target, reader);
}

}  // namespace engine

Statement::Statement(std::unique_ptr<engine::StatementEngine> impl) : impl_(std::move(impl)) {}

// Defined here because the header only declares StatementEngine, and unique_ptr needs the complete
// type to destroy it.
Statement::~Statement() = default;

Statement::Statement(Statement&& other) noexcept = default;

Statement& Statement::bind(int index, std::nullptr_t) {
  impl_->bind_null(index);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  impl_->bind_integer(index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  impl_->bind_real(index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  impl_->bind_text(index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const DbValue& value) {
  // The type held in the variant picks the overload, so a nullptr_t ends in bind_null and a string
  // in bind_text.
  std::visit([&](const auto& v) { bind(index, v); }, value);
  return *this;
}

Statement& Statement::bind_all(const std::vector<DbValue>& values) {
  // Parameters count from 1, so values[0] goes to parameter 1.
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  impl_->bind_blob(index, bytes);
  return *this;
}

bool Statement::step() { return impl_->step(); }

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() { impl_->reset(); }

bool Statement::is_null(int column) const { return impl_->is_null(column); }

std::int64_t Statement::integer(int column) const { return impl_->integer(column); }

double Statement::real(int column) const { return impl_->real(column); }

std::string Statement::text(int column) const { return impl_->text(column); }

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

Db::Db(const std::string& path) : Db(path, nullptr) {}

Db::Db(const std::string& path, Db* owner)
    : conn_(engine::open(path, owner != nullptr)),
      engine_(engine::is_postgresql_address(path) ? DbEngine::kPostgresql : DbEngine::kSqlite),
      path_(path),
      owner_(owner) {}

Db::~Db() {
  // Readers at rest are closed before the writer's own connection. Turns still out point back to
  // this object, so they must end before it does.
  idle_.clear();
  conn_.reset();
}

Statement Db::prepare(std::string_view sql) { return Statement(conn_->prepare(sql)); }

void Db::exec_fixed(const char* sql) { conn_->exec(sql); }

std::int64_t Db::changes() const { return conn_->changes(); }

bool Db::in_transaction() const { return conn_->in_transaction(); }

std::unique_lock<std::mutex> Db::lock() {
  // A reader locks its owner's mutex, so writes from either kind of connection queue on the same
  // one.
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
      // The place is counted before the connection exists, so the slow opening can happen outside
      // the pool lock without passing kMaxReaders.
      ++open_readers_;
    }
  }
  try {
    if (!reader) reader.reset(new Db(path_, this));
    // The snapshot starts at the first read and lasts until the turn ends.
    reader->conn_->begin_snapshot();
  } catch (...) {
    // If opening failed, reader is null and give_back only frees the counted place; if the
    // snapshot failed, the connection itself is returned.
    give_back(reader.release());
    throw;
  }
  return DbTurn(reader.release(), {});
}

void Db::give_back(Db* reader) {
  std::unique_ptr<Db> owned(reader);
  // A snapshot is an open transaction. It is ended here so that a resting reader does not hold on
  // to an old state and the next turn can begin its own.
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
      // A dropped connection frees its place, so a waiting read() may open a new one.
      --open_readers_;
    }
  }
  pool_free_.notify_one();
}

DbTurn::DbTurn(DbTurn&& other) noexcept : db_(other.db_), lock_(std::move(other.lock_)) {
  // The emptied turn must not give the same reader back a second time.
  other.db_ = nullptr;
}

DbTurn::~DbTurn() {
  // For a turn on the writer owner_ is null, and only the lock is released, by its own destructor.
  if (db_ && db_->owner_) db_->owner_->give_back(db_);
}

Transaction::Transaction(Db& db, IfBusy if_busy) : db_(db) {
  if (db_.is_reader()) {
    std::unique_lock<std::mutex> lock(db_.owner_->mutex_, std::defer_lock);
    if (if_busy == IfBusy::kSkip) {
      // Returns with started_ false and the reader's snapshot untouched, so the destructor has
      // nothing to undo and commit() would throw.
      if (!lock.try_lock()) return;
    } else {
      lock.lock();
    }
    write_lock_ = std::move(lock);
    // The write starts from what is committed now, not from this reader's older snapshot,
    // which wrote nothing (and may have failed a statement, which PostgreSQL holds against it).
    if (db_.in_transaction()) db_.exec_fixed("ROLLBACK");
    db_.conn_->set_read_only(false);
  }
  try {
    db_.conn_->begin_write();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the reader's read-only state and
    // snapshot have to be restored here.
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
  // If this throws, done_ stays false, so the destructor still rolls back and finishes. The commit
  // is not counted either, which leaves run_retrying_conflicts free to try again after a conflict.
  db_.exec_fixed("COMMIT");
  count_commit();
  done_ = true;
  finish();
}

void Transaction::finish() noexcept {
  // On the writer there is nothing to restore: the caller holds the lock and keeps it.
  if (!db_.is_reader()) return;
  // Each step on its own: the lock is given up whatever happens, and a reader left in an
  // unknown state is dropped when its turn ends.
  try {
    // Write access is withdrawn while the lock is still held, before another write can take its
    // turn.
    db_.conn_->set_read_only(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): see above
  }
  write_lock_ = {};
  try {
    // Begun after the commit or rollback, so later reads in this turn see what was just committed,
    // and after the unlock, so the next writer need not wait for it.
    db_.conn_->begin_snapshot();
  } catch (...) {  // NOLINT(bugprone-empty-catch): see above
  }
}

}  // namespace tarvel
