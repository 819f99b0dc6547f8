// Which rows of a statement the budget already has. First the bank's own ids; then the same
// date, amount and statement text, copy for copy, so that N identical rows in one file stay N
// and an overlapping statement adds only what is new; then near misses (the same amount, a date
// up to three days apart and similar text), which are added but flagged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/formats/statement.h"

namespace tarvel::import {

inline constexpr int kNearMissDays = 3;

// A transaction already in the account.
struct KnownTransaction {
  std::string id;
  std::string date;
  std::int64_t amount = 0;
  std::string payee;
  std::string description;
  std::string bank_id;
};

struct DuplicateResult {
  std::vector<std::size_t> add;      // rows to add, by position
  int duplicates = 0;                // rows skipped
  std::vector<std::string> matched;  // the ids of the transactions those rows are
  // Rows to add that may be the same as a transaction already there: row position, its id.
  std::vector<std::pair<std::size_t, std::string>> possible;
  // How many pairs of texts were compared in looking for near misses (work, not an answer).
  std::size_t texts_compared = 0;
};

DuplicateResult find_duplicates(const std::vector<StatementRow>& rows,
                                const std::vector<KnownTransaction>& known);

// The words of a statement text, lower-cased, for comparing two texts.
std::string text_key(const std::string& payee, const std::string& description);
bool similar_text(const std::string& a, const std::string& b);

}  // namespace tarvel::import
