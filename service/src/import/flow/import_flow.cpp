#include "import/flow/import_flow.h"

#include <algorithm>

#include "base/crypto.h"
#include "import/checks.h"
#include "import/flow/account_start_step.h"
#include "import/flow/add_statement.h"
#include "import/flow/import_json.h"
#include "import/formats/csv/csv_guess.h"
#include "import/formats/ofx/ofx_reader.h"
#include "import/formats/pdf/pdf_reader.h"
#include "import/formats/qif/qif_reader.h"
#include "import/formats/text.h"
#include "import/reading_jobs.h"

namespace tarvel::import {

namespace {

constexpr std::size_t kSampleRows = 10;
constexpr std::size_t kSampleCellChars = 200;

// The columns a CSV statement was read with, to remember once it is added.
json layout_of(const CsvTable& table, const CsvMapping& mapping) {
  std::string key = header_key(table);
  if (key.empty()) return nullptr;
  return {{"key", key}, {"mapping", mapping_json(mapping)}};
}

void remember(Db& db, const ImportRecord& record, const json& layout) {
  if (layout.is_object()) {
    remember_layout(db, record.budget_id, layout["key"].get<std::string>(), layout["mapping"]);
  }
}

// What follows reading: a statement whose rows disagree with its balances waits for a look;
// any other is added. `layout`, for a CSV file, is remembered when it is added.
void settle_statement(Db& db, ImportRecord& record, const Statement& st, const Sharing& sharing,
                      const json& layout = nullptr) {
  CheckResult check = sharing.off([&] { return check_statement(st); });
  if (!check.ok) {
    auto [from, to] = std::pair{st.rows.front().date, st.rows.back().date};
    for (const auto& r : st.rows) {
      from = std::min(from, r.date);
      to = std::max(to, r.date);
    }
    record.status = "check";
    record.message = check.message + " Look at the rows before adding them.";
    record.statement = statement_json(st);
    record.detail = sharing.off([&] { return json{{"rows", rows_json(st)}, {"layout", layout}}; });
    record.stats = {{"rows", st.rows.size()},
                    {"added", 0},
                    {"duplicates", 0},
                    {"possible", 0},
                    {"from", from},
                    {"to", to},
                    {"check", {{"ok", false}, {"checked", true}, {"message", check.message}}}};
    save_import(db, record);
    return;
  }
  add_statement(db, record, st, check, sharing.give_way);
  remember(db, record, layout);
}

// `columns_read` says the file's columns were read, so another choice of them may do.
void fail(Db& db, ImportRecord& record, const std::string& message, bool columns_read = false) {
  record.status = "failed";
  record.message = message;
  record.detail = columns_read ? json{{"columns_read", true}} : json::object();
  save_import(db, record);
}

// Puts a CSV import in front of the column form, with `suggested` as the choice offered.
void wait_for_columns(Db& db, ImportRecord& record, const CsvTable& table,
                      const MappingGuess& suggested, const std::string& message) {
  json sample = json::array();
  for (std::size_t i = 0; i < table.rows.size() && i < kSampleRows; ++i) {
    json row = json::array();
    for (const auto& cell : table.rows[i]) {
      row.push_back(cell.size() > kSampleCellChars ? cell.substr(0, kSampleCellChars) : cell);
    }
    sample.push_back(std::move(row));
  }
  record.status = "mapping";
  record.message = message;
  record.stats = json::object();
  record.detail = {{"header", table.header},
                   {"sample", sample},
                   {"mapping",
                    {{"suggested", mapping_json(suggested.mapping)},
                     {"by", "columns"},
                     {"confidence", suggested.confidence}}}};
  save_import(db, record);
}

// A CSV file: read at once with a layout used before for the same header; otherwise it waits
// for its columns with a suggestion.
void read_csv(Db& db, ImportRecord& record, const std::string& bytes, const Sharing& sharing) {
  CsvTable table = sharing.off([&] { return read_csv_table(bytes); });
  std::string key = header_key(table);
  if (!key.empty()) {
    if (auto layout = find_layout(db, record.budget_id, key)) {
      CsvMapping mapping = mapping_from(*layout);
      Statement st;
      try {
        st = sharing.off([&] { return read_csv_statement(table, mapping); });
      } catch (const ReadError& e) {
        fail(db, record, e.what(), true);
        return;
      }
      settle_statement(db, record, st, sharing, layout_of(table, mapping));
      return;
    }
  }
  wait_for_columns(db, record, table, sharing.off([&] { return guess_mapping(table); }),
                   table.has_header
                       ? "Tarvel Budget hasn't seen this file's columns before. Say which column "
                         "holds what; the layout is remembered for next time."
                       : "This file has no column headings. Say which column holds what.");
}

std::string kind_of(const std::string& bytes, const std::string& name) {
  if (looks_like_pdf(bytes)) return "pdf";
  if (looks_like_ofx(bytes)) return "ofx";
  if (looks_like_qif(bytes)) return "qif";
  std::string ext = lower(name.substr(
      name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.')));
  if (ext == ".ofx" || ext == ".qfx") return "ofx";
  if (ext == ".qif") return "qif";
  if (ext == ".pdf") return "pdf";
  return "csv";
}

// Reads a stored file by its kind; PDFs go to the reader off the request threads. Nothing else
// reads the import or throws it away meanwhile.
void read_file(Db& db, ImportRecord& record, const std::string& bytes, const Sharing& sharing) {
  BeingAdded marked(record.id);
  try {
    if (record.kind == "pdf") {
      auto job = start_reading(record.id, bytes);
      std::lock_guard lock(job->mutex);
      record.status = "reading";
      record.message = job->progress;
      save_import(db, record);
    } else if (record.kind == "ofx") {
      settle_statement(db, record, sharing.off([&] { return read_ofx(bytes); }), sharing);
    } else if (record.kind == "qif") {
      settle_statement(db, record, sharing.off([&] { return read_qif(bytes); }), sharing);
    } else {
      read_csv(db, record, bytes, sharing);
    }
  } catch (const ReadError& e) {
    fail(db, record, e.what());
  } catch (const BadMapping& e) {
    fail(db, record, e.what());
  }
}

}  // namespace

ImportRecord start_import(Db& db, const NewImport& upload, const Sharing& sharing) {
  ImportRecord record;
  record.id = new_id("imp");
  record.budget_id = upload.budget_id;
  record.account_id = upload.account_id;
  record.filename = upload.filename;
  record.kind = kind_of(upload.bytes, upload.filename);
  record.status = "reading";
  record.created_at = now_timestamp();
  {
    Transaction tx(db);
    insert_import(db, record);
    store_import_file(db, record.id, upload.bytes);
    tx.commit();
  }
  try {
    read_file(db, record, upload.bytes, sharing);
  } catch (const DbFull&) {
    // The answer says nothing was saved: the record and its file go too (else the next look
    // would read the file again).
    Transaction tx(db);
    delete_import(db, record.id);
    tx.commit();
    throw;
  }
  return record;
}

void settle_reading(Db& db, const std::string& budget_id, const Sharing& sharing) {
  for (const auto& id : import_ids_in_status(db, budget_id, "reading")) {
    // Its rows are going in now, by another request that gave way between batches.
    if (being_added(id)) continue;
    // Nothing else settles it while its statement is checked with the turn given up.
    BeingAdded marked(id);
    auto record = find_import(db, budget_id, id);
    if (!record) continue;
    auto job = find_reading(id);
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
          read_file(db, *record, *bytes, sharing);
        } catch (const ImportRefused& e) {
          fail(db, *record, e.what());
        }
        continue;
      }
      job = start_reading(id, std::move(*bytes));
    }
    std::unique_lock lock(job->mutex);
    if (!job->finished) {
      if (record->message != job->progress) {
        record->message = job->progress;
        save_import(db, *record);
      }
      continue;
    }
    std::optional<Statement> statement = std::move(job->statement);
    std::string error = job->error;
    lock.unlock();
    forget_reading(id);
    try {
      if (statement) {
        settle_statement(db, *record, *statement, sharing);
      } else {
        fail(db, *record, error);
      }
    } catch (const ImportRefused& e) {
      fail(db, *record, e.what());
    }
  }
}

void choose_columns(Db& db, ImportRecord& record, const CsvMapping& mapping,
                    const Sharing& sharing) {
  if (record.status != "mapping") throw refused("This import isn't waiting for its columns.");
  // Another choice of its columns is being read now.
  if (being_added(record.id))
    throw refused("This statement is being added; wait until it is done.");
  auto bytes = load_import_file(db, record.id);
  if (!bytes) throw refused("The file is no longer kept. Upload it again.");
  BeingAdded marked(record.id);
  Statement st;
  CsvTable table;
  try {
    sharing.off([&] {
      table = read_csv_table(*bytes);
      st = read_csv_statement(table, mapping);
    });
  } catch (const ReadError& e) {
    // The import keeps waiting: another choice of columns may read.
    throw invalid(e.what());
  }
  settle_statement(db, record, st, sharing, layout_of(table, mapping));
}

bool columns_can_reopen(const ImportRecord& record) {
  return record.kind == "csv" &&
         (record.status == "check" || record.status == "undone" ||
          (record.status == "failed" && record.detail.value("columns_read", false)));
}

void reopen_columns(Db& db, ImportRecord& record) {
  if (!columns_can_reopen(record)) {
    throw refused("Only a CSV statement that isn't in your budget can have its columns chosen.");
  }
  auto bytes = load_import_file(db, record.id);
  if (!bytes) throw refused("The file is no longer kept. Upload it again.");
  CsvTable table;
  try {
    table = read_csv_table(*bytes);
  } catch (const ReadError& e) {
    throw refused(e.what());
  }
  MappingGuess suggested = guess_mapping(table);
  std::string message = "Say which column holds what.";
  std::string key = header_key(table);
  if (auto layout = key.empty() ? std::nullopt : find_layout(db, record.budget_id, key)) {
    try {
      suggested = {mapping_from(*layout), 1.0};
      message =
          "These are the columns used before for files like this one. Change what is wrong; "
          "the new choice is remembered instead once the statement is added.";
    } catch (const BadMapping&) {
    }
  }
  wait_for_columns(db, record, table, suggested, message);
}

void accept(Db& db, ImportRecord& record, const Sharing& sharing) {
  if (record.status == "done") throw refused("This import has already been added.");
  if (record.status != "check") throw refused("This import isn't waiting for a look.");
  Statement st = statement_from(record);
  if (st.rows.empty()) throw refused("This import has no rows to add.");
  json layout = record.detail.value("layout", json(nullptr));
  CheckResult check;
  check.ok = false;
  check.checked = true;
  check.message = record.stats.value("check", json::object()).value("message", "");
  add_statement(db, record, st, check, sharing.give_way);
  remember(db, record, layout);
}

void discard(Db& db, ImportRecord& record) {
  if (record.status == "done") {
    throw refused("This import's transactions are in your budget; undo the import instead.");
  }
  if (record.status == "undone" || record.status == "discarded") return;
  if (being_added(record.id))
    throw refused("This statement is being added; wait until it is done.");
  forget_reading(record.id);
  record.status = "discarded";
  record.message = "Thrown away; nothing was added.";
  record.detail = json::object();
  save_import(db, record);
}

std::int64_t undo(Db& db, ImportRecord& record) {
  if (record.status != "done") throw refused("Only an added import can be undone.");
  Transaction tx(db);
  // What a later statement found already in the budget stays, now as part of that import.
  std::int64_t kept = hand_over_relied_on(db, record.budget_id, record.id);
  std::int64_t removed = remove_import_transactions(db, record.budget_id, record.id);
  // The account's start goes back to where it was, unless someone has moved it since.
  if (record.stats.contains("previous_start") && !record.account_id.empty()) {
    const json& prev = record.stats["previous_start"];
    auto now = account_start(db, record.budget_id, record.account_id);
    if (now && now->opening_date == prev.value("moved_date", "")) {
      AccountStart before{prev.value("opening_pence", std::int64_t{0}),
                          prev.value("opening_date", ""), prev.value("known", true)};
      move_account_start(db, record.account_id, before);
      if (kept > 0) cover_earlier_transactions(db, record.account_id, before);
    }
  }
  record.status = "undone";
  record.message = "Undone: " + std::to_string(removed) + " transaction" +
                   (removed == 1 ? "" : "s") + " removed.";
  if (kept > 0) {
    record.message += " " + std::to_string(kept) + " stay" + (kept == 1 ? "s" : "") +
                      ", as a later import found " + (kept == 1 ? "it" : "them") +
                      " already in your budget.";
  }
  save_import(db, record);
  tx.commit();
  return removed;
}

}  // namespace tarvel::import
