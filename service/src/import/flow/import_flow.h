// The life of one statement import, apart from HTTP: read the file, check it, find duplicates,
// add it, settle it; choose a CSV file's columns (again, whenever a person wants to); add one
// that waits for a look; throw one away; undo one. Each step takes the record and plain values
// and leaves the record in its new state. Steps refuse with ImportRefused.
#pragma once

#include <cstdint>
#include <string>

#include "import/flow/add_statement.h"
#include "import/flow/import_refused.h"
#include "import/formats/csv/csv_reader.h"
#include "store/db.h"
#include "store/ledger/imports_store.h"

namespace tarvel::import {

struct NewImport {
  std::string budget_id;
  std::string account_id;
  std::string filename;
  std::string bytes;
};

// Stores the file and reads it: the record comes back done, reading (a PDF), waiting for its
// columns or for a look, or failed. Each step that may add a statement gives way between its
// batches of rows (see add_statement), and reads the file off the writer's turn.
ImportRecord start_import(Db& db, const NewImport& upload, const Sharing& sharing = {});

// Brings the budget's imports that are being read up to date with their reading.
void settle_reading(Db& db, const std::string& budget_id, const Sharing& sharing = {});

// Reads a CSV import with the columns a person chose. A choice that doesn't read is refused
// and the import keeps waiting. The layout is remembered once the statement is added.
void choose_columns(Db& db, ImportRecord& record, const CsvMapping& mapping,
                    const Sharing& sharing = {});

// Opens the column choice again for a CSV import that was not added (waiting for a look,
// failed, undone), with the columns it was read with as the suggestion.
void reopen_columns(Db& db, ImportRecord& record);

// True when reopen_columns may be asked of the record.
bool columns_can_reopen(const ImportRecord& record);

// Adds an import that waits for a look as it is.
void accept(Db& db, ImportRecord& record, const Sharing& sharing = {});

void discard(Db& db, ImportRecord& record);

// Removes what the import added, except what a later import relies on, and puts the account's
// start back. Answers how many transactions went.
std::int64_t undo(Db& db, ImportRecord& record);

}  // namespace tarvel::import
