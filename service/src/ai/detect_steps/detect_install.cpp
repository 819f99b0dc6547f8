#include "ai/detect_steps/detect_install.h"

#include <mutex>

#include "ai/change_kinds.h"
#include "ai/detect_steps/detect_changes.h"
#include "ai/detect_steps/detect_run.h"
#include "ai/job_queue.h"
#include "http/http_error.h"

namespace tarvel {

namespace {

struct Refusals {
  const char* kind;
  const char* approve;  // when the budget no longer fits the proposal
  const char* undo;     // when something changed since the change was made
};

constexpr Refusals kRefusals[] = {
    {"transfer", "One of these transactions is already part of a transfer, or has gone.",
     "These transactions are no longer paired as this change left them."},
    {"planned_new", "This regular payment is already in the plan.",
     "This planned item has already been deleted."},
    {"planned_update",
     "The planned item's amount has changed since; change it on the Plan page if you still want "
     "to.",
     "The planned item's amount has changed since; change it on the Plan page if you want to."},
    {"budget_move", "The budget's amounts have changed since this re-plan was suggested.",
     "The amounts have changed since this re-plan; set them on the Budget page."},
};

}  // namespace

void install_detectors() {
  static std::once_flag once;
  std::call_once(once, [] {
    // After categorising and matching, so that a payment the plan expects is not unplanned and
    // the month's figures include the new spending.
    ai::register_step(
        "detect",
        [](ai::JobBatch& batch) {
          detect_after_new_transactions(batch.db, batch.budget_id, batch.transaction_ids, today(),
                                        batch.last);
        },
        ai::kLaterSteps);
    for (const Refusals& r : kRefusals) {
      ai::ChangeKind kind;
      kind.approve = [r](ai::ChangeAction& a) {
        if (!apply_detected_change(a.db, a.change)) throw conflict(r.approve);
      };
      kind.undo = [r](ai::ChangeAction& a) {
        if (!undo_detected_change(a.db, a.change)) throw conflict(r.undo);
      };
      ai::register_kind(r.kind, std::move(kind));
      ai::register_undo_check(r.kind, [r](Db& db, const ChangeRecord& c) {
        return can_undo_detected_change(db, c) ? std::nullopt : std::optional<std::string>(r.undo);
      });
    }
  });
}

}  // namespace tarvel
