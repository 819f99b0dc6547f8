// CSV statements: the table of cells (any of , ; tab | as delimiter, quoted fields, preamble
// lines before the header), the guess of which column holds what, and the rows read with a
// column choice. The guess of the columns is in csv_guess.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/formats/statement.h"
#include "import/formats/text.h"

namespace tarvel::import {

struct CsvTable {
  char delimiter = ',';
  std::vector<std::string> header;  // "" for a column without a heading; all "" when none
  bool has_header = false;
  std::vector<std::vector<std::string>> rows;  // the cells after the header
  std::vector<std::size_t> row_numbers;        // each row's 1-based place in the file
};

// Splits the file into its header and rows. Throws ReadError for a file that is not a CSV
// statement (binary, no rows, a cell too long).
CsvTable read_csv_table(std::string_view bytes);

// Which column holds what: positions, or nothing.
struct CsvMapping {
  std::optional<int> date, payee, description, amount, debit, credit, balance;
  DateOrder date_format = DateOrder::kDMY;
  bool invert = false;  // money out shown as a positive amount
};

struct MappingGuess {
  CsvMapping mapping;
  double confidence = 0;
};

// The statement the rows make with this mapping. Throws ReadError naming the row at fault.
Statement read_csv_statement(const CsvTable& table, const CsvMapping& mapping);

// A key for the header, to remember a layout for files with the same columns.
std::string header_key(const CsvTable& table);

}  // namespace tarvel::import
