// The stored plan as the due engine reads it.
#pragma once

#include <vector>

#include "budget/plan/due.h"
#include "store/budget/plan_store.h"

namespace tarvel {

// Items whose stored schedule cannot be read are left out.
std::vector<PlanItem> plan_items(const std::vector<PlannedRecord>& records);
std::vector<PlanPayment> plan_payments(const std::vector<LinkedPayment>& linked);

}  // namespace tarvel
