#include "store/conflict_retry.h"

namespace tarvel {

namespace {

// A unit of work runs on one thread, so its commits are those counted here meanwhile.
thread_local std::uint64_t commits_here = 0;

}  // namespace

void count_commit() { ++commits_here; }

void run_retrying_conflicts(const std::function<void()>& work, const std::function<void()>& again) {
  for (int tries = 1;; ++tries) {
    const std::uint64_t commits = commits_here;
    try {
      work();
      return;
    } catch (const DbConflict&) {
      // Work that has already committed part of itself would repeat that part.
      if (tries >= kConflictTries || commits_here != commits) throw;
    }
    if (again) again();
  }
}

}  // namespace tarvel
