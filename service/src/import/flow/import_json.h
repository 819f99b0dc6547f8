// An import's values as JSON: the column choice (as sent and as remembered), the statement and
// its rows as kept on the record, and the record as the client reads it.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "import/formats/csv/csv_reader.h"
#include "import/formats/statement.h"
#include "store/ledger/imports_store.h"

namespace tarvel::import {

using nlohmann::json;

// A column choice that cannot be used as sent; the message names the field at fault.
struct BadMapping : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

json mapping_json(const CsvMapping& m);
// Throws BadMapping for a field of the wrong kind.
CsvMapping mapping_from(const json& j);

json statement_json(const Statement& st);
json rows_json(const Statement& st);
// The statement kept on a record waiting for a look.
Statement statement_from(const ImportRecord& record);

// The record as the client reads it; `full` adds what the import's own panel shows.
json import_json(const ImportRecord& r, bool full);
// The record's counts as the client reads them: every count there, none of what only undoing
// the import needs.
json shown_stats(const ImportRecord& r);

}  // namespace tarvel::import
