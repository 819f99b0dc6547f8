// Reads a budget file into a new budget.
#pragma once

#include <istream>
#include <string>

#include "budget_file/budget_file_format.h"
#include "store/db.h"

namespace tarvel {

struct ReadBudget {
  std::string budget_id;
  std::string name;
  std::size_t records = 0;
  // The file's other members, by e-mail address: they are not made members here (see below).
  std::vector<std::string> members_left;
};

// Makes a new budget from the file, owned by `owner_id`, in one transaction: every record gets
// a new id and every reference follows it, so nothing already here is touched. The file's other
// members are not added (on another service they join by invitation). The budget is the
// owner's personal one only when it was personal and the owner has none yet.
// Throws BudgetFileError (NewerBudgetFile for a newer format) and keeps nothing when the file
// is damaged, cut short or larger than `limits`. The caller holds the writer's lock.
ReadBudget read_budget_file(Db& db, std::istream& in, const std::string& owner_id,
                            const BudgetFileLimits& limits = {});

}  // namespace tarvel
