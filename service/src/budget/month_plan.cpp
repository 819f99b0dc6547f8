#include "budget/month_plan.h"

namespace tarvel {

MonthPlan plan_for_month(Db& /*db*/, const std::string& /*budget_id*/, const MonthRange& /*range*/,
                         const std::string& /*today*/) {
  return {};
}

}  // namespace tarvel
