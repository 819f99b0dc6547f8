// The guess of which column of a CSV statement holds what, made of small steps, one per role:
// the date, the money (one signed amount, or money out and money in), the running balance, the
// description and the payee, and how far the guess can be trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/formats/csv/csv_reader.h"

namespace tarvel::import {

// A suggestion from the headings and the cells: dates, amounts, running balances that add up.
MappingGuess guess_mapping(const CsvTable& table);

namespace guess {

// What the cells of one column look like, over the file's first rows.
struct ColumnProfile {
  int index = 0;
  std::string heading;
  std::vector<std::string> cells;
  int filled = 0;  // cells that are not empty
  double date_share = 0, money_share = 0, decimal_share = 0;
  char mark = '.';
  std::vector<std::optional<std::int64_t>> money;  // each cell read as an amount, when it is one
  std::size_t distinct_words = 0;                  // different words in the whole column
};

std::vector<ColumnProfile> profile_columns(const CsvTable& table);

// The column of dates: the one whose cells read as dates, one named so first.
std::optional<int> date_column(const std::vector<ColumnProfile>& cols);

// Columns of amounts, the date column left out.
std::vector<int> money_columns(const std::vector<ColumnProfile>& cols, std::optional<int> date);

// The running balance: a money column named so.
std::optional<int> named_balance(const std::vector<ColumnProfile>& cols,
                                 const std::vector<int>& money);

// How the money is read: one signed column, or money out and money in.
struct MoneyGuess {
  std::optional<int> amount, debit, credit, balance;
  bool invert = false;
  // True when the running balance confirms the columns and their direction.
  bool confirmed = false;
  // True when the direction came from the headings (for out and in) or the amount's own name.
  bool named = false;
};

// Two money columns each filled on only some rows, never both on one row: money out and money
// in. Which is which comes from the running balance, else from the headings, else their order.
std::optional<MoneyGuess> out_and_in(const std::vector<ColumnProfile>& cols,
                                     const std::vector<int>& money, std::optional<int> balance);

// One column filled on (nearly) every row: the signed amount. Its direction comes from the
// running balance; failing that, spending shown as positive (nearly all amounts above zero)
// means money out is positive. A balance not named so is found by the amounts adding up to it.
std::optional<MoneyGuess> signed_amount(const std::vector<ColumnProfile>& cols,
                                        const std::vector<int>& money, std::optional<int> balance);

// The description: the column of words with the most different words, unless it is named as
// the payee; a column of few different words (a transaction type) is not a description.
std::optional<int> description_column(const std::vector<ColumnProfile>& cols,
                                      const std::vector<int>& words);
// The payee: a column of words named so, other than the description.
std::optional<int> payee_column(const std::vector<ColumnProfile>& cols,
                                const std::vector<int>& words, std::optional<int> description);

// The share of the file's rows that give a transaction with this mapping (0 when it reads none).
double kept_share(const CsvTable& table, const CsvMapping& mapping);

}  // namespace guess
}  // namespace tarvel::import
