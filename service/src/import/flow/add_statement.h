// Adding what is new of a read statement to its account: duplicates left out (and remembered,
// so that undoing an earlier import leaves them), near misses flagged for Review, the account's
// start set or moved back, and the account's balance compared with the statement's.
#pragma once

#include "import/checks.h"
#include "import/flow/import_refused.h"
#include "import/formats/statement.h"
#include "store/db.h"
#include "store/ledger/imports_store.h"

namespace tarvel::import {

// Adds the statement in one database transaction and marks the record done. Throws
// ImportRefused when the account has gone.
void add_statement(Db& db, ImportRecord& record, const Statement& st, const CheckResult& check);

}  // namespace tarvel::import
