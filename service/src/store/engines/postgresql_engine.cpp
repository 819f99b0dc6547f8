// The PostgreSQL engine: a shared service's store. Every value goes as a parameter of a
// prepared statement; each text of SQL (with its parameters' kinds) is prepared once per
// connection and used again.
#include "store/engines/postgresql_engine.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "store/db.h"
#include "store/engines/postgresql_sql.h"
#include "store/migrations.h"

namespace tarvel::engine {

namespace {

// Type identifiers of the parameters this engine sends with a type (pg_type.h).
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Error codes (SQLSTATE) the engine acts on.
constexpr const char* kDiskFull = "53100";
constexpr const char* kSerializationFailure = "40001";
constexpr const char* kDeadlockDetected = "40P01";
// A parameter whose type nothing around it says: the first where PostgreSQL cannot tell at
// all, the second where its uses disagree (`? IS NULL` beside another use).
constexpr const char* kIndeterminateDatatype = "42P18";
constexpr const char* kAmbiguousParameter = "42P08";

// A failed command as the service's database errors: a full disk as DbFull; a conflict between
// transactions (serialisation failure, deadlock) as DbConflict, which may be tried again.
[[noreturn]] void fail(PGconn* conn, const PGresult* result, const std::string& what) {
  std::string message = result ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  message = what + ": " + message;
  if (code == kDiskFull) throw DbFull(message);
  if (code == kSerializationFailure || code == kDeadlockDetected) throw DbConflict(message);
  throw DbError(message);
}

class PostgresqlConnection;

class PostgresqlStatement final : public StatementEngine {
 public:
  PostgresqlStatement(PostgresqlConnection& conn, std::string_view sql);

  void bind_null(int index) override { param(index) = Param{}; }
  void bind_integer(int index, std::int64_t value) override {
    param(index) = Param{false, kInt8Oid, std::to_string(value), 0};
  }
  void bind_real(int index, double value) override {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    param(index) = Param{false, kFloat8Oid, buffer, 0};
  }
  void bind_text(int index, std::string_view value) override {
    // Left to PostgreSQL to type from where it stands (a date, a number, a text).
    param(index) = Param{false, 0, std::string(value), 0};
  }
  void bind_blob(int index, std::string_view value) override {
    param(index) = Param{false, kByteaOid, std::string(value), 1};
  }

  bool step() override;
  void reset() override {
    result_.reset();
    row_ = -1;
    for (auto& p : params_) p = Param{};
  }
  bool is_null(int column) const override { return PQgetisnull(result_.get(), row_, column) == 1; }
  std::int64_t integer(int column) const override {
    const char* value = PQgetvalue(result_.get(), row_, column);
    if (value[0] == 't') return 1;  // a boolean
    if (value[0] == 'f') return 0;
    return std::strtoll(value, nullptr, 10);
  }
  double real(int column) const override {
    const char* value = PQgetvalue(result_.get(), row_, column);
    if (value[0] == 't') return 1;
    if (value[0] == 'f') return 0;
    return std::strtod(value, nullptr);
  }
  std::string text(int column) const override;

 private:
  struct Param {
    bool null = true;
    Oid type = 0;
    std::string value;
    int format = 0;  // 0 text, 1 bytes as they are
  };
  Param& param(int index) {
    if (index < 1 || index > static_cast<int>(params_.size())) {
      throw DbError("bind: no parameter " + std::to_string(index));
    }
    return params_[static_cast<std::size_t>(index - 1)];
  }

  PostgresqlConnection& conn_;
  std::string sql_;
  std::vector<Param> params_;
  Result result_;
  int row_ = -1;
};

class PostgresqlConnection final : public ConnectionEngine {
 public:
  PostgresqlConnection(const std::string& address, bool reader) {
    conn_ = PQconnectdb(address.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!message.empty() && message.back() == '\n') message.pop_back();
      PQfinish(conn_);
      throw DbError("cannot open the PostgreSQL database: " + message);
    }
    // Notices (an index already there, and the like) are not the service's output.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    try {
      exec("SET client_min_messages = warning");
      if (!reader) check_schema();
    } catch (...) {
      PQfinish(conn_);
      throw;
    }
  }
  ~PostgresqlConnection() override { PQfinish(conn_); }
  PostgresqlConnection(const PostgresqlConnection&) = delete;
  PostgresqlConnection& operator=(const PostgresqlConnection&) = delete;

  std::unique_ptr<StatementEngine> prepare(std::string_view sql) override {
    return std::make_unique<PostgresqlStatement>(*this, sql);
  }

  void exec(const char* sql) override {
    Result result(PQexec(conn_, sql));
    ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(conn_, result.get(), "exec");
    // A transaction that had already failed answers its COMMIT with a rollback.
    if (std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0 &&
        std::strncmp(sql, "ROLLBACK", 8) != 0) {
      throw DbError("commit: the transaction had failed and was rolled back");
    }
    note_changes(result.get());
  }

  std::int64_t changes() const override { return changes_; }
  bool in_transaction() const override { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  // Writes of other processes on the same database run beside this one: each write is
  // serialisable, so that what it read still holds when it commits, or it is refused
  // (DbConflict) and its work is run again.
  void begin_write() override { exec("BEGIN ISOLATION LEVEL SERIALIZABLE"); }
  void begin_snapshot() override { exec("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"); }
  // The snapshot itself is read-only, and a reader's transaction begins a fresh one.
  void set_read_only(bool) override {}

  // Runs `sql` prepared once per kind of parameters, with these values.
  Result run(const std::string& sql, int count, const Oid* types, const char* const* values,
             const int* lengths, const int* formats) {
    std::string key = sql;
    key += '\0';
    for (int i = 0; i < count; ++i) key += std::to_string(types[i]) + ",";
    auto found = prepared_.find(key);
    if (found == prepared_.end()) {
      // Appended: GCC 12 at -O3 takes `"s" + std::to_string(…)` for an overlapping copy.
      std::string name = "s";
      name += std::to_string(prepared_.size() + 1);
      prepare_new(name, sql, count, types);
      found = prepared_.emplace(std::move(key), std::move(name)).first;
    }
    Result result(PQexecPrepared(conn_, found->second.c_str(), count, values, lengths, formats, 0));
    ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(conn_, result.get(), "step");
    note_changes(result.get());
    return result;
  }

 private:
  // Prepares a new statement. A NULL where nothing around it says its type (`? IS NULL`) is
  // taken as a text, as SQLite, which never asks, would take it. Inside a transaction a failed
  // prepare is undone alone, as in SQLite, rather than failing the whole transaction.
  void prepare_new(const std::string& name, const std::string& sql, int count, const Oid* types) {
    const bool inside = in_transaction();
    if (inside) exec("SAVEPOINT tarvel_prepare");
    std::vector<Oid> typed(types, types + count);
    Result made(PQprepare(conn_, name.c_str(), sql.c_str(), count, typed.data()));
    // Each parameter PostgreSQL names as untyped is made a text, one at a time.
    for (int tries = 0; tries < count && PQresultStatus(made.get()) != PGRES_COMMAND_OK; ++tries) {
      int untyped = indeterminate(made.get());
      if (untyped < 1 || untyped > count || typed[untyped - 1] != 0) break;
      typed[untyped - 1] = kTextOid;
      if (inside) exec("ROLLBACK TO SAVEPOINT tarvel_prepare");
      made.reset(PQprepare(conn_, name.c_str(), sql.c_str(), count, typed.data()));
    }
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
      if (inside) {
        std::string message = PQresultErrorMessage(made.get());
        exec("ROLLBACK TO SAVEPOINT tarvel_prepare");
        exec("RELEASE SAVEPOINT tarvel_prepare");
        throw DbError("prepare: " + message);
      }
      fail(conn_, made.get(), "prepare");
    }
    if (inside) exec("RELEASE SAVEPOINT tarvel_prepare");
  }

  // The number of the parameter whose type PostgreSQL could not tell, else 0. Known by the
  // error's code; the message (in whatever language the server speaks) names it as $N.
  static int indeterminate(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!state || (std::strcmp(state, kIndeterminateDatatype) != 0 &&
                   std::strcmp(state, kAmbiguousParameter) != 0)) {
      return 0;
    }
    const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* dollar = message ? std::strrchr(message, '$') : nullptr;
    return dollar ? std::atoi(dollar + 1) : 0;
  }

  void note_changes(const PGresult* result) {
    const char* tag = PQcmdStatus(const_cast<PGresult*>(result));
    if (std::strncmp(tag, "INSERT", 6) == 0 || std::strncmp(tag, "UPDATE", 6) == 0 ||
        std::strncmp(tag, "DELETE", 6) == 0) {
      changes_ = std::strtoll(PQcmdTuples(const_cast<PGresult*>(result)), nullptr, 10);
    }
  }

  // Refuses a database written by a newer program before anything changes in it.
  void check_schema() {
    Result result(PQexec(conn_,
                         "SELECT version FROM schema_version WHERE to_regclass('schema_version') "
                         "IS NOT NULL"));
    // A fresh database has no such table yet; the query then fails and is not a fault.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return;
    long version = std::strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    if (version > latest_schema_version()) {
      throw DbError("it was written by a newer version of Tarvel Budget (schema " +
                    std::to_string(version) + "); update the app to open it");
    }
  }

  PGconn* conn_ = nullptr;
  std::int64_t changes_ = 0;
  std::unordered_map<std::string, std::string> prepared_;
};

PostgresqlStatement::PostgresqlStatement(PostgresqlConnection& conn, std::string_view sql)
    : conn_(conn) {
  PostgresqlSql translated = postgresql_sql(sql);
  sql_ = std::move(translated.sql);
  params_.resize(static_cast<std::size_t>(translated.parameters));
}

bool PostgresqlStatement::step() {
  if (!result_) {
    const int count = static_cast<int>(params_.size());
    std::vector<Oid> types(params_.size());
    std::vector<const char*> values(params_.size());
    std::vector<int> lengths(params_.size());
    std::vector<int> formats(params_.size());
    for (std::size_t i = 0; i < params_.size(); ++i) {
      const Param& p = params_[i];
      types[i] = p.type;
      values[i] = p.null ? nullptr : p.value.c_str();
      lengths[i] = static_cast<int>(p.value.size());
      formats[i] = p.format;
    }
    result_ = conn_.run(sql_, count, types.data(), values.data(), lengths.data(), formats.data());
    row_ = -1;
  }
  if (PQresultStatus(result_.get()) != PGRES_TUPLES_OK) return false;
  if (row_ + 1 >= PQntuples(result_.get())) return false;
  ++row_;
  return true;
}

std::string PostgresqlStatement::text(int column) const {
  if (PQgetisnull(result_.get(), row_, column)) return {};
  const char* value = PQgetvalue(result_.get(), row_, column);
  if (PQftype(result_.get(), column) == kByteaOid) {
    std::size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &length);
    if (!bytes) throw DbError("cannot read stored bytes");
    std::string out(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return out;
  }
  return std::string(value, static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)));
}

}  // namespace

std::unique_ptr<ConnectionEngine> open_postgresql(const std::string& address, bool reader) {
  return std::make_unique<PostgresqlConnection>(address, reader);
}

}  // namespace tarvel::engine
