#include "import/import_routes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "import/checks.h"
#include "import/duplicates.h"
#include "import/formats/csv/csv_reader.h"
#include "import/formats/ofx/ofx_reader.h"
#include "import/formats/pdf/pdf_reader.h"
#include "import/formats/qif/qif_reader.h"
#include "import/formats/text.h"
#include "import/import_caps.h"
#include "import/reading_jobs.h"
#include "ledger/planned.h"
#include "store/ai/ai_store.h"
#include "store/ai/jobs_store.h"
#include "store/change_log.h"
#include "store/ledger/imports_store.h"

namespace tarvel {

namespace {

using import::CsvMapping;
using import::DateOrder;
using import::ReadError;
using import::StatementRow;
using Stmt = import::Statement;
using store::enqueue_new_transactions;

constexpr int kKeepFilesDays = 90;
constexpr std::size_t kSampleRows = 10;
constexpr std::size_t kSampleCellChars = 200;

std::string timestamp_days_ago(int days) {
  std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&then, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

std::string add_days(const std::string& date, int days) {
  auto d = parse_date(date);
  if (!d) return date;
  std::chrono::sys_days day =
      std::chrono::sys_days(std::chrono::year_month_day(
          std::chrono::year(d->year), std::chrono::month(static_cast<unsigned>(d->month)),
          std::chrono::day(static_cast<unsigned>(d->day)))) +
      std::chrono::days(days);
  std::chrono::year_month_day ymd(day);
  return format_date(Date{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                          static_cast<int>(unsigned(ymd.day()))});
}

json position(const std::optional<int>& p) { return p ? json(*p) : json(nullptr); }

json mapping_json(const CsvMapping& m) {
  return {{"date", position(m.date)},
          {"payee", position(m.payee)},
          {"description", position(m.description)},
          {"amount", position(m.amount)},
          {"debit", position(m.debit)},
          {"credit", position(m.credit)},
          {"balance", position(m.balance)},
          {"date_format", import::date_order_name(m.date_format)},
          {"invert", m.invert}};
}

// A column choice as the user sent it; a field of the wrong kind is a 400 naming it.
CsvMapping mapping_from(const json& j) {
  if (!j.is_object()) throw bad_request("`mapping` must be an object.");
  CsvMapping m;
  auto read = [&](const char* key, std::optional<int>& into) {
    if (!j.contains(key) || j[key].is_null()) return;
    if (!j[key].is_number_integer()) {
      throw bad_request(std::string("`mapping.") + key + "` must be a column number or null.");
    }
    auto v = j[key].get<std::int64_t>();
    if (v < 0 || v > 10000) throw bad_request(std::string("`mapping.") + key + "` isn't a column.");
    into = static_cast<int>(v);
  };
  read("date", m.date);
  read("payee", m.payee);
  read("description", m.description);
  read("amount", m.amount);
  read("debit", m.debit);
  read("credit", m.credit);
  read("balance", m.balance);
  if (j.contains("date_format") && !j["date_format"].is_null()) {
    if (!j["date_format"].is_string())
      throw bad_request("`mapping.date_format` must be DMY, MDY or YMD.");
    auto order = import::date_order_from(j["date_format"].get<std::string>());
    if (!order) throw bad_request("`mapping.date_format` must be DMY, MDY or YMD.");
    m.date_format = *order;
  }
  if (j.contains("invert") && !j["invert"].is_null()) {
    if (!j["invert"].is_boolean()) throw bad_request("`mapping.invert` must be true or false.");
    m.invert = j["invert"].get<bool>();
  }
  return m;
}

json statement_json(const Stmt& st) {
  return {{"opening", st.opening ? json(*st.opening) : json(nullptr)},
          {"closing", st.closing ? json(*st.closing) : json(nullptr)},
          {"closing_date", st.closing_date}};
}

json rows_json(const Stmt& st) {
  json rows = json::array();
  for (const auto& r : st.rows) {
    rows.push_back({{"date", r.date},
                    {"payee", r.payee},
                    {"description", r.description},
                    {"amount", r.amount},
                    {"balance", r.balance ? json(*r.balance) : json(nullptr)},
                    {"bank_id", r.bank_id}});
  }
  return rows;
}

Stmt statement_from(const ImportRecord& record) {
  Stmt st;
  for (const auto& r : record.detail.value("rows", json::array())) {
    StatementRow row;
    row.date = r.value("date", "");
    row.payee = r.value("payee", "");
    row.description = r.value("description", "");
    row.amount = r.value("amount", std::int64_t{0});
    if (r.contains("balance") && r["balance"].is_number_integer())
      row.balance = r["balance"].get<std::int64_t>();
    row.bank_id = r.value("bank_id", "");
    st.rows.push_back(std::move(row));
  }
  const json& s = record.statement;
  if (s.is_object()) {
    if (s.contains("opening") && s["opening"].is_number_integer())
      st.opening = s["opening"].get<std::int64_t>();
    if (s.contains("closing") && s["closing"].is_number_integer())
      st.closing = s["closing"].get<std::int64_t>();
    st.closing_date = s.value("closing_date", "");
  }
  if (st.closing_date.empty() && !st.rows.empty()) st.closing_date = st.rows.back().date;
  return st;
}

// The record as the client reads it; `full` adds what the import's own panel shows.
json import_json(const ImportRecord& r, bool full) {
  json stats = r.stats;
  for (const char* key : {"rows", "added", "duplicates", "possible"}) {
    if (!stats.contains(key)) stats[key] = 0;
  }
  json out = {{"id", r.id},
              {"filename", r.filename},
              {"account_id", r.account_id},
              {"kind", r.kind},
              {"created_at", r.created_at},
              {"status", r.status},
              {"message", r.message},
              {"stats", stats}};
  // What only the service needs to undo an import is not shown.
  out["stats"].erase("previous_start");
  if (!full) return out;
  out["statement"] = r.statement.is_object() ? json{{"opening", r.statement["opening"]},
                                                    {"closing", r.statement["closing"]}}
                                             : json(nullptr);
  out["rows"] = json::array();
  if (r.status == "check") {
    for (const auto& row : r.detail.value("rows", json::array())) {
      out["rows"].push_back({{"date", row["date"]},
                             {"payee", row["payee"]},
                             {"description", row["description"]},
                             {"amount", row["amount"]},
                             {"balance", row["balance"]}});
    }
  }
  if (r.status == "mapping") {
    out["header"] = r.detail.value("header", json::array());
    out["sample"] = r.detail.value("sample", json::array());
    out["mapping"] = r.detail.value("mapping", json::object());
  }
  return out;
}

std::string short_text(const StatementRow& row) {
  std::string what = row.payee.empty() ? row.description : row.payee;
  return what.size() > 60 ? what.substr(0, 60) + "…" : what;
}

// Adds what is new of a statement to the account, in one database transaction: the
// duplicates left out, near misses flagged for Review, the account's start moved back when
// the statement is older, and the account's balance compared with the statement's.
void add_statement(Db& db, ImportRecord& record, const Stmt& st, const import::CheckResult& check) {
  const std::string& budget = record.budget_id;
  auto start = account_start(db, budget, record.account_id);
  if (!start) throw conflict("The account of this import has been deleted.");
  Transaction tx(db);
  const std::string from = st.rows.front().date, to = st.rows.back().date;
  std::vector<import::KnownTransaction> known;
  for (auto& t : account_transactions(db, record.account_id, add_days(from, -import::kNearMissDays),
                                      add_days(to, import::kNearMissDays))) {
    known.push_back({t.id, t.date, t.amount, t.payee, t.description, t.bank_id});
  }
  import::DuplicateResult dup = import::find_duplicates(st.rows, known);
  std::vector<StoredTransaction> adding;
  std::map<std::size_t, std::string> id_of_row;
  for (std::size_t i : dup.add) {
    const auto& r = st.rows[i];
    adding.push_back({new_id("t"), r.date, r.amount, r.payee, r.description, r.bank_id});
    id_of_row[i] = adding.back().id;
  }
  insert_imported_transactions(db, budget, record.account_id, record.id, adding);
  // Payments the plan expects are linked to it as they arrive, in this same transaction, so
  // that undoing the import takes their matches away with them.
  std::vector<std::string> added_ids;
  for (const auto& t : adding) added_ids.push_back(t.id);
  match_new_transactions(db, budget, added_ids);
  // The AI categorises them off the request thread, as one job queued with them.
  enqueue_new_transactions(db, budget, added_ids);
  for (const auto& [row, other] : dup.possible) {
    const auto& r = st.rows[row];
    ChangeRecord change;
    change.budget_id = budget;
    change.kind = "duplicate";
    change.status = "proposed";
    change.actor = "import";
    change.target = "transaction";
    change.target_id = id_of_row[row];
    change.data = {
        {"summary", "Possible duplicate: " + short_text(r) + " " + import::pounds(r.amount) +
                        " on " + r.date + " looks like a transaction already in the budget."},
        {"reason", "Same amount, a date up to 3 days apart and similar text."},
        {"other", other},
        {"import_id", record.id}};
    record_change(db, change);
    // The new copy shows that it waits in Review until a person decides.
    store::set_review_mark(db, change.target_id, "duplicate");
  }
  json stats = {{"rows", st.rows.size()},
                {"added", adding.size()},
                {"duplicates", dup.duplicates},
                {"possible", dup.possible.size()},
                {"from", from},
                {"to", to},
                {"check", {{"ok", check.ok}, {"message", check.message}}}};
  // A statement older than the account's start moves the start back to the day before it,
  // with the opening balance that keeps every later balance as it was.
  if (from <= start->opening_date) {
    AccountStart moved;
    moved.opening_date = add_days(from, -1);
    moved.opening_pence =
        start->opening_pence -
        account_sum_between(db, record.account_id, moved.opening_date, start->opening_date);
    move_account_start(db, record.account_id, moved);
    stats["started_account"] = moved.opening_date;
    stats["previous_start"] = {{"opening_pence", start->opening_pence},
                               {"opening_date", start->opening_date},
                               {"moved_date", moved.opening_date}};
  }
  if (st.closing) {
    std::int64_t ours = account_balance_on(db, record.account_id, st.closing_date);
    std::int64_t difference = *st.closing - ours;
    stats["account"] = {{"ok", difference == 0},
                        {"statement", *st.closing},
                        {"date", st.closing_date},
                        {"ours", ours},
                        {"difference", difference}};
    if (difference != 0) {
      ChangeRecord change;
      change.budget_id = budget;
      change.kind = "verify";
      change.status = "proposed";
      change.actor = "import";
      change.target = "account";
      change.target_id = record.account_id;
      change.data = {{"summary", "The statement says the balance on " + st.closing_date + " was " +
                                     import::pounds(*st.closing) + "; Tarvel Budget says " +
                                     import::pounds(ours) + "."},
                     {"reason", import::pounds(difference) +
                                    " is unaccounted for: a transaction may be missing or "
                                    "the opening balance may be wrong."},
                     {"difference", difference},
                     {"date", st.closing_date},
                     {"import_id", record.id}};
      record_change(db, change);
    }
  }
  record.stats = stats;
  record.statement = statement_json(st);
  record.detail = json::object();
  record.status = "done";
  record.message = "";
  save_import(db, record);
  tx.commit();
}

// What follows reading: a statement whose rows disagree with its balances waits for a look;
// any other is added.
void settle_statement(Db& db, ImportRecord& record, const Stmt& st) {
  import::CheckResult check = import::check_statement(st);
  if (!check.ok) {
    record.status = "check";
    record.message = check.message + " Look at the rows before adding them.";
    record.statement = statement_json(st);
    record.detail = {{"rows", rows_json(st)}};
    record.stats = {{"rows", st.rows.size()},
                    {"added", 0},
                    {"duplicates", 0},
                    {"possible", 0},
                    {"from", st.rows.front().date},
                    {"to", st.rows.back().date},
                    {"check", {{"ok", false}, {"message", check.message}}}};
    save_import(db, record);
    return;
  }
  add_statement(db, record, st, check);
}

void fail(Db& db, ImportRecord& record, const std::string& message) {
  record.status = "failed";
  record.message = message;
  record.detail = json::object();
  save_import(db, record);
}

// A CSV file: read at once with a layout used before for the same header; otherwise it waits
// for its columns with a suggestion.
void read_csv(Db& db, ImportRecord& record, const std::string& bytes) {
  import::CsvTable table = import::read_csv_table(bytes);
  std::string key = import::header_key(table);
  if (!key.empty()) {
    if (auto layout = find_layout(db, record.budget_id, key)) {
      settle_statement(db, record, import::read_csv_statement(table, mapping_from(*layout)));
      return;
    }
  }
  import::MappingGuess guess = import::guess_mapping(table);
  json sample = json::array();
  for (std::size_t i = 0; i < table.rows.size() && i < kSampleRows; ++i) {
    json row = json::array();
    for (const auto& cell : table.rows[i]) {
      row.push_back(cell.size() > kSampleCellChars ? cell.substr(0, kSampleCellChars) : cell);
    }
    sample.push_back(std::move(row));
  }
  record.status = "mapping";
  record.message = table.has_header
                       ? "Tarvel Budget hasn't seen this file's columns before. Say which column "
                         "holds what; the layout is remembered for next time."
                       : "This file has no column headings. Say which column holds what.";
  record.detail = {{"header", table.header},
                   {"sample", sample},
                   {"mapping",
                    {{"suggested", mapping_json(guess.mapping)},
                     {"by", "columns"},
                     {"confidence", guess.confidence}}}};
  save_import(db, record);
}

std::string kind_of(const std::string& bytes, const std::string& name) {
  if (import::looks_like_pdf(bytes)) return "pdf";
  if (import::looks_like_ofx(bytes)) return "ofx";
  if (import::looks_like_qif(bytes)) return "qif";
  std::string ext = import::lower(name.substr(
      name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.')));
  if (ext == ".ofx" || ext == ".qfx") return "ofx";
  if (ext == ".qif") return "qif";
  if (ext == ".pdf") return "pdf";
  return "csv";
}

// Reads a stored file by its kind; PDFs go to the reader off the request threads.
void read_file(Db& db, ImportRecord& record, const std::string& bytes) {
  try {
    if (record.kind == "pdf") {
      auto job = import::start_reading(record.id, bytes);
      std::lock_guard lock(job->mutex);
      record.status = "reading";
      record.message = job->progress;
      save_import(db, record);
    } else if (record.kind == "ofx") {
      settle_statement(db, record, import::read_ofx(bytes));
    } else if (record.kind == "qif") {
      settle_statement(db, record, import::read_qif(bytes));
    } else {
      read_csv(db, record, bytes);
    }
  } catch (const ReadError& e) {
    fail(db, record, e.what());
  }
}

// Brings imports that are being read up to date with their reading.
void settle_reading(Db& db, const std::string& budget_id) {
  for (const auto& id : import_ids_in_status(db, budget_id, "reading")) {
    auto record = find_import(db, budget_id, id);
    if (!record) continue;
    auto job = import::find_reading(id);
    if (!job) {
      // Started before the service last stopped: read it again.
      auto bytes = load_import_file(db, id);
      if (!bytes) {
        fail(db, *record, "The file is no longer kept, so it can't be read. Upload it again.");
        continue;
      }
      if (record->kind != "pdf") {
        // An upload cut short before its file was read: read it now, as what it is.
        try {
          read_file(db, *record, *bytes);
        } catch (const HttpError& e) {
          fail(db, *record, e.what());
        }
        continue;
      }
      job = import::start_reading(id, std::move(*bytes));
    }
    std::unique_lock lock(job->mutex);
    if (!job->finished) {
      if (record->message != job->progress) {
        record->message = job->progress;
        save_import(db, *record);
      }
      continue;
    }
    std::optional<Stmt> statement = std::move(job->statement);
    std::string error = job->error;
    lock.unlock();
    import::forget_reading(id);
    try {
      if (statement) {
        settle_statement(db, *record, *statement);
      } else {
        fail(db, *record, error);
      }
    } catch (const HttpError& e) {
      fail(db, *record, e.what());
    }
  }
}

ImportRecord import_or_404(RequestContext& ctx) {
  auto record = find_import(ctx.db, ctx.current_budget().id, ctx.param("id"));
  if (!record) throw not_found("There is no such import.");
  return *record;
}

}  // namespace

bool is_upload(const std::string& method, const std::string& path) {
  static const std::regex kUpload("^/api/b/[^/]+/imports$");
  return method == "POST" && std::regex_match(path, kUpload);
}

std::size_t body_limit(const std::string& method, const std::string& path,
                       std::size_t general_limit) {
  return is_upload(method, path) ? kMaxStatementFile : general_limit;
}

std::string too_large_message(const std::string& method, const std::string& path) {
  return is_upload(method, path) ? "The file is too large: statements up to 20 MiB can be imported."
                                 : "The request is too large.";
}

Reply list_imports_call(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  delete_files_before(ctx.db, timestamp_days_ago(kKeepFilesDays));
  settle_reading(ctx.db, budget);
  json imports = json::array();
  for (const auto& r : list_imports(ctx.db, budget)) imports.push_back(import_json(r, false));
  return Reply::of({{"imports", imports}});
}

Reply upload_import(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& bytes = ctx.request.body;
  if (bytes.size() > kMaxStatementFile) {
    throw HttpError(413, "The file is too large: statements up to 20 MiB can be imported.");
  }
  std::string account = ctx.query("account");
  if (account.empty()) throw bad_request("Choose the account the statement is for.");
  if (!account_start(ctx.db, budget, account))
    throw bad_request("Choose one of this budget's accounts.");
  if (bytes.empty()) throw bad_request("The file is empty.");
  std::string name = import::trim(ctx.query("name"));
  if (name.empty()) name = "statement";
  if (name.size() > 255) name = name.substr(0, 255);
  delete_files_before(ctx.db, timestamp_days_ago(kKeepFilesDays));
  check_room_for_file(ctx.db, budget, bytes.size());

  ImportRecord record;
  record.id = new_id("imp");
  record.budget_id = budget;
  record.account_id = account;
  record.filename = name;
  record.kind = kind_of(bytes, name);
  record.status = "reading";
  record.created_at = now_timestamp();
  {
    Transaction tx(ctx.db);
    insert_import(ctx.db, record);
    store_import_file(ctx.db, record.id, bytes);
    tx.commit();
  }
  try {
    read_file(ctx.db, record, bytes);
  } catch (const DbFull&) {
    // The answer says nothing was saved: the record and its file go too (else the next
    // look would read the file again).
    Transaction tx(ctx.db);
    delete_import(ctx.db, record.id);
    tx.commit();
    throw;
  }
  return Reply::of(import_json(record, false));
}

Reply get_import(RequestContext& ctx) {
  settle_reading(ctx.db, ctx.current_budget().id);
  return Reply::of({{"import", import_json(import_or_404(ctx), true)}});
}

Reply map_import_columns(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  json body = ctx.body();
  if (!body.contains("mapping")) throw bad_request("Send the columns as `mapping`.");
  CsvMapping mapping = mapping_from(body["mapping"]);
  if (record.status != "mapping") throw conflict("This import isn't waiting for its columns.");
  auto bytes = load_import_file(ctx.db, record.id);
  if (!bytes) throw conflict("The file is no longer kept. Upload it again.");
  Stmt st;
  import::CsvTable table;
  try {
    table = import::read_csv_table(*bytes);
    st = import::read_csv_statement(table, mapping);
  } catch (const ReadError& e) {
    // The import keeps waiting: another choice of columns may read.
    throw bad_request(e.what());
  }
  std::string key = import::header_key(table);
  if (!key.empty()) remember_layout(ctx.db, record.budget_id, key, mapping_json(mapping));
  settle_statement(ctx.db, record, st);
  return Reply::of(import_json(record, false));
}

Reply accept_import(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  if (record.status == "done") throw conflict("This import has already been added.");
  if (record.status != "check") throw conflict("This import isn't waiting for a look.");
  Stmt st = statement_from(record);
  if (st.rows.empty()) throw conflict("This import has no rows to add.");
  import::CheckResult check;
  check.ok = false;
  check.checked = true;
  check.message = record.stats.value("check", json::object()).value("message", "");
  add_statement(ctx.db, record, st, check);
  return Reply::of(import_json(record, false));
}

Reply discard_import(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  if (record.status == "done") {
    throw conflict("This import's transactions are in your budget; undo the import instead.");
  }
  if (record.status == "undone" || record.status == "discarded") return Reply::of(json::object());
  import::forget_reading(record.id);
  record.status = "discarded";
  record.message = "Thrown away; nothing was added.";
  record.detail = json::object();
  save_import(ctx.db, record);
  return Reply::of(json::object());
}

Reply undo_import(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  if (record.status != "done") throw conflict("Only an added import can be undone.");
  Transaction tx(ctx.db);
  std::int64_t removed = remove_import_transactions(ctx.db, record.budget_id, record.id);
  // The account's start goes back to where it was, unless someone has moved it since.
  if (record.stats.contains("previous_start") && !record.account_id.empty()) {
    const json& prev = record.stats["previous_start"];
    auto now = account_start(ctx.db, record.budget_id, record.account_id);
    if (now && now->opening_date == prev.value("moved_date", "")) {
      move_account_start(
          ctx.db, record.account_id,
          {prev.value("opening_pence", std::int64_t{0}), prev.value("opening_date", "")});
    }
  }
  record.status = "undone";
  record.message = "Undone: " + std::to_string(removed) + " transaction" +
                   (removed == 1 ? "" : "s") + " removed.";
  save_import(ctx.db, record);
  tx.commit();
  return Reply::of({{"removed", removed}});
}

}  // namespace tarvel
