// Checks of what a statement says against itself: the rows against its opening and closing
// balances and against its running balances.
#pragma once

#include <string>

#include "import/formats/statement.h"

namespace tarvel::import {

struct CheckResult {
  bool ok = true;
  bool checked = false;  // false when the statement shows no balance to check against
  std::string message;
};

CheckResult check_statement(const Statement& statement);

}  // namespace tarvel::import
