// Where the month figures learn what the plan expects of each category in a budget month.
#pragma once

#include <string>

#include "budget/months/month_figures.h"
#include "budget/months/month_keys.h"
#include "store/db.h"

namespace tarvel {

// The plan's expectations for the budget month `range`, as seen on `today` (YYYY-MM-DD):
// per category, what its planned items expect in the month and what of that is still to come
// and not yet paid; an unpaid one counts until it is late (the budget's late_days).
MonthPlan plan_for_month(Db& db, const std::string& budget_id, const MonthRange& range,
                         const std::string& today);

}  // namespace tarvel
