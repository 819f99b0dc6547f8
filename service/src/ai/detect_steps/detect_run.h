// Running the AI's detectors on a budget: after new transactions have been categorised and
// matched to the plan, and the weekly and month-end notes when they fall due. Each records its
// changes in the change log; a transfer or a re-plan the AI is sure enough of is applied at once
// when the budget lets the AI act on its own, and everything else waits for review.
#pragma once

#include <string>
#include <vector>

#include "base/dates.h"
#include "store/db.h"

namespace tarvel {

// Looks at the new transactions (transfers, unplanned spending) and, with `whole_budget`, at
// the budget as a whole (new regular payments, price changes, overspending to re-plan when
// `replan` is on): a job that looks at its transactions in batches does that once, with its
// last batch. Call inside a database transaction; answers how many changes were recorded.
int detect_after_new_transactions(Db& db, const std::string& budget_id,
                                  const std::vector<std::string>& transaction_ids,
                                  const Date& today, bool whole_budget = true);

// Re-plans the current budget month's overspending alone (after amounts or categories change).
int replan_current_month(Db& db, const std::string& budget_id, const Date& today);

// Writes the notes due on `today` for every budget that wants notes, each period once however
// often this is called; answers how many were written. Takes its own transactions.
int write_due_notes(Db& db, const Date& today);

}  // namespace tarvel
