// Where an account starts after a statement is added: an account whose balance nobody typed in
// takes it from its first statement that shows one; otherwise the start moves back only when
// the statement added transactions dated on or before it, keeping every later balance.
#pragma once

#include <optional>
#include <string>

#include "import/formats/statement.h"
#include "store/db.h"
#include "store/ledger/imports_store.h"

namespace tarvel::import {

// The start as it was and as it is now, when the statement changed it.
struct StartChange {
  AccountStart before;
  AccountStart after;
};

// `earliest_added` is the date of the earliest transaction the statement added, if any.
std::optional<StartChange> settle_account_start(Db& db, const std::string& account_id,
                                                const AccountStart& start, const Statement& st,
                                                const std::optional<std::string>& earliest_added);

// Moves the start back before any of the account's transactions that it leaves out (after an
// undo put it back while a later import kept some of the undone one's transactions), keeping
// every later balance.
void cover_earlier_transactions(Db& db, const std::string& account_id, const AccountStart& start);

std::string add_days(const std::string& date, int days);
// The first and the last date of the rows, whatever their order in the file.
std::pair<std::string, std::string> date_span(const Statement& st);

}  // namespace tarvel::import
