// Adding what is new of a read statement to its account: duplicates left out (and remembered,
// so that undoing an earlier import leaves them), near misses flagged for Review, the account's
// start set or moved back, and the account's balance compared with the statement's.
#pragma once

#include <string>

#include "import/checks.h"
#include "import/flow/import_refused.h"
#include "import/flow/sharing.h"
#include "import/formats/statement.h"
#include "store/db.h"
#include "store/ledger/imports_store.h"

namespace tarvel::import {

// Marks an import as being read or added by this process while it lives (may nest): nothing
// else reads it again or throws it away meanwhile.
class BeingAdded {
 public:
  explicit BeingAdded(std::string import_id);
  ~BeingAdded();
  BeingAdded(const BeingAdded&) = delete;
  BeingAdded& operator=(const BeingAdded&) = delete;

 private:
  std::string id_;
};

// Adds the statement and marks the record done. A large one is stored a batch of rows per
// database transaction, with `give_way` called between them; the record stays "reading" (its
// message counting the rows) until the last batch, which lands with all the rest. When anything
// fails, the rows stored so far go again, so the statement is added whole or not at all. Throws
// ImportRefused when the account has gone.
void add_statement(Db& db, ImportRecord& record, const Statement& st, const CheckResult& check,
                   const GiveWay& give_way = {});

// At start: takes away the rows of every add that a stop cut short. Each import stays
// "reading", to be read again from its kept file when next looked at.
void remove_unfinished_adds(Db& db);

// True while this process adds the import's rows.
bool being_added(const std::string& import_id);

}  // namespace tarvel::import
