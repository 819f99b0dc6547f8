// The whole budget's transactions as a CSV file that our own import reads back.
#pragma once

#include <string>
#include <vector>

#include "http/router.h"

namespace tarvel {

// The header row: Date, Account, Amount, Payee, Description, Memo, Category, Group, Transfer,
// Source, Id. Amounts are pounds with two decimals, money out negative.
const std::vector<std::string>& export_columns();

// The text as a spreadsheet shows it, never as a formula: text that begins with =, +, -, @, a
// tab or a carriage return gets a leading apostrophe.
std::string inert_text(const std::string& text);

// The CSV text of every transaction of a budget, oldest first.
std::string export_csv(Db& db, const std::string& budget_id);

Reply export_transactions_csv(RequestContext& ctx);

}  // namespace tarvel
