// Applying and undoing the changes the AI's detectors make: transfers, new regular payments,
// price changes and re-planning. Each works on the budget's data inside the caller's database
// transaction and answers false when the budget no longer is as the change left it (then nothing
// is written and the caller refuses the action).
#pragma once

#include <string>

#include "store/change_log.h"

namespace tarvel {

// Whether the kind is one of these (transfer, planned_new, planned_update, budget_move).
bool is_detected_undoable(const std::string& kind);

// Makes the change's effect: pairs the transfer, adds the planned item, sets the item's new
// amount, or sets the re-planned month amounts (set by "ai").
bool apply_detected_change(Db& db, const ChangeRecord& change);
// Takes it back: ends the pair, removes the item (its payments stay, unlinked), puts the old
// amount back, or puts the month amounts back as they were before the re-plan.
bool undo_detected_change(Db& db, const ChangeRecord& change);
// Whether undo_detected_change would still work, without writing anything.
bool can_undo_detected_change(Db& db, const ChangeRecord& change);

}  // namespace tarvel
