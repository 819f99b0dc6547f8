// The budget file: a whole budget in JSON Lines, one record a line (docs/budget-file.md).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tarvel {

inline constexpr const char* kBudgetFileFormat = "tarvel-budget-file";
// The version this service writes, and the newest it reads.
inline constexpr int kBudgetFileVersion = 1;
inline constexpr const char* kBudgetFileName = "tarvel-budget.jsonl";
inline constexpr const char* kBudgetFileType = "application/x-ndjson";

// The file cannot be read as a budget (damaged, cut short, too large): nothing was kept.
struct BudgetFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file was written by a newer version of the format than this service reads.
struct NewerBudgetFile : BudgetFileError {
  using BudgetFileError::BudgetFileError;
};

// How much of a file is read before it is refused: the whole file, and one line of it (a
// statement's uploaded file is one line, as base64).
struct BudgetFileLimits {
  std::size_t max_bytes = std::size_t{4} << 30;
  std::size_t max_line = std::size_t{64} << 20;
};

}  // namespace tarvel
