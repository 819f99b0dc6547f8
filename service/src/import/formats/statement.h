// What every statement reader gives back: the rows as the bank printed them, oldest first, and the
// balances the statement shows. Readers are pure functions of the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::import {

// The largest amount a statement may hold (ten billion pounds, in pence), as everywhere else.
inline constexpr std::int64_t kMaxStatementPence = 1'000'000'000'000;
// A cell longer than this is not part of a bank statement.
inline constexpr std::size_t kMaxCellChars = 4096;
// The most transactions one statement may bring: years of a busy account, while a file of more
// would take memory and the AI's time out of all proportion to a household's statement.
inline constexpr std::size_t kMaxStatementRows = 100'000;
inline constexpr const char* kTooManyRows =
    "This statement has more than 100,000 transactions, more than Tarvel Budget takes from one "
    "file. Export a shorter period from your bank (a year at a time, say) and import each.";

struct StatementRow {
  std::string date;  // YYYY-MM-DD
  std::string payee;
  std::string description;
  std::int64_t amount = 0;  // pence, money out negative
  std::optional<std::int64_t> balance;
  std::string bank_id;  // the bank's own id (OFX FITID), when it gives one
};

struct Statement {
  std::vector<StatementRow> rows;  // oldest first
  std::optional<std::int64_t> opening;
  std::optional<std::int64_t> closing;
  // The date of the closing (ledger) balance; the last row's date when the file gives none.
  std::string closing_date;
};

// A file that cannot be read; the message is for the person who uploaded it.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tarvel::import
