// What Db, Statement and Transaction ask of a database engine: one connection and its prepared
// statements. SQLite and PostgreSQL each answer it; nothing outside store/ sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvel::engine {

class StatementEngine {
 public:
  virtual ~StatementEngine() = default;
  // Parameters are numbered from 1.
  virtual void bind_null(int index) = 0;
  virtual void bind_integer(int index, std::int64_t value) = 0;
  virtual void bind_real(int index, double value) = 0;
  virtual void bind_text(int index, std::string_view value) = 0;
  virtual void bind_blob(int index, std::string_view value) = 0;
  virtual bool step() = 0;
  // Back to before the first step, with nothing bound.
  virtual void reset() = 0;
  virtual bool is_null(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual double real(int column) const = 0;
  virtual std::string text(int column) const = 0;
};

class ConnectionEngine {
 public:
  virtual ~ConnectionEngine() = default;
  virtual std::unique_ptr<StatementEngine> prepare(std::string_view sql) = 0;
  // A fixed text of one or more statements without parameters.
  virtual void exec(const char* sql) = 0;
  // Rows changed by the last statement run.
  virtual std::int64_t changes() const = 0;
  virtual bool in_transaction() const = 0;
  // A transaction that writes, begun with the write turn already held.
  virtual void begin_write() = 0;
  // A reader's snapshot: what is committed now, and nothing after, until it ends.
  virtual void begin_snapshot() = 0;
  // A reader refuses writes outside its own transactions.
  virtual void set_read_only(bool read_only) = 0;
};

// Opens the database at `target`: a PostgreSQL address (postgresql://... or postgres://...)
// or else the path of a SQLite file. The writer (not a reader) first checks what it opens.
std::unique_ptr<ConnectionEngine> open(const std::string& target, bool reader);

bool is_postgresql_address(std::string_view target);

}  // namespace tarvel::engine
