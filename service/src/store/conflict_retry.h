// Work refused by a shared database for a conflict with another process's transaction is run
// again from its start, as long as none of it was kept.
#pragma once

#include <cstdint>
#include <functional>

#include "store/db.h"

namespace tarvel {

// How many times in all a unit of work is run when the database keeps refusing it.
inline constexpr int kConflictTries = 5;

// Runs `work`, a unit that begins and commits its own transactions on this thread, again from
// the start when the database refused it for a conflict (DbConflict) before any of its
// transactions had committed: up to kConflictTries runs in all. `again` runs before each new
// try (to forget what the refused one learnt). A conflict after a commit, or on the last try,
// is thrown.
void run_retrying_conflicts(const std::function<void()>& work,
                            const std::function<void()>& again = {});

// Counts a transaction committed on this thread (Transaction::commit does).
void count_commit();

}  // namespace tarvel
