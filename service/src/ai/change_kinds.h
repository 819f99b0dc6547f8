// The kinds of change in the change log and what approving, turning down and undoing each one
// does to the budget.
//
// Adding a kind: write its actions and register them once at start-up, before the service
// answers requests (the AI's install() calls the registrations of every kind):
//
//   ai::register_kind("transfer", ai::ChangeKind{
//       .approve = [](ai::ChangeAction& a) { /* make the proposal happen */ },
//       .reject = nullptr,  // nothing to do beyond the status
//       .undo = [](ai::ChangeAction& a) { /* put back data.before; throw conflict(...) when a
//                                            later change depends on this one */ }});
//
// Each action runs inside the one database transaction of the call, on the writer, with the
// change as stored; this module checks the status, moves it (approved, rejected, undone) and
// refreshes the transaction's review mark; afterwards the categorise proposals about
// transactions that are settled now (they have a category or are transfers) are withdrawn. Throw an
// HttpError (conflict() for 409) to refuse: nothing of the call is kept. A kind with no entry is
// still approved and turned down (the status alone changes) but never undone. Only changes that are
// `applied` or `approved`, of a kind in kUndoableKinds that has an `undo`, can be undone; a later
// change of the same kind about the same thing that still stands refuses the undo before the kind's
// own checks.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/change_log.h"
#include "store/db.h"

namespace tarvel::ai {

using nlohmann::json;

// The kinds whose applied or approved changes can be taken back.
inline const std::vector<std::string> kUndoableKinds = {
    "categorise", "match", "transfer", "budget_move", "planned_new", "planned_update"};

// What an action works on.
struct ChangeAction {
  Db& db;                // the writer, inside the call's database transaction
  ChangeRecord& change;  // as stored; an action may change `data` (saved with the status)
  const json& body;      // approve's body (an empty object for the others)
  // Work for once the transaction is committed (the model's memory of people's choices).
  std::vector<std::function<void()>> after_commit;
};

struct ChangeKind {
  std::function<void(ChangeAction&)> approve;
  std::function<void(ChangeAction&)> reject;
  std::function<void(ChangeAction&)> undo;
};

// Why a change's undo can no longer work (what changed since), or nothing when it still can.
// Read only: the AI log asks it of every entry it shows.
using UndoCheck = std::function<std::optional<std::string>(Db&, const ChangeRecord&)>;
// Register it after the kind's actions: registering the actions again drops it.
void register_undo_check(const std::string& kind, UndoCheck check);
UndoCheck undo_check_of(const std::string& kind);
// Why this change, applied or approved and of a kind that can be undone, can no longer be: a
// later change standing on it, or the kind's own check; nothing when the undo would work (or
// when the change is not one to undo at all).
std::optional<std::string> undo_blocked(Db& db, const ChangeRecord& change);
// The same for many changes at once (a page of the log), in their order: a kind that
// registered checks for many answers with a few statements whatever their number.
std::vector<std::optional<std::string>> undo_blocked_many(Db& db,
                                                          const std::vector<ChangeRecord>& changes);
using UndoChecks = std::function<std::vector<std::optional<std::string>>(
    Db&, const std::vector<const ChangeRecord*>&)>;
// Answers what the kind's UndoCheck answers, for each change given; registered after it.
void register_undo_checks(const std::string& kind, UndoChecks checks);
// Undoes the change inside the caller's database transaction when it still can be; answers
// whether it did. Its work for after the commit joins `after_commit`.
bool undo_within(Db& db, ChangeRecord& change, std::vector<std::function<void()>>& after_commit);

// Registers (or replaces) the actions of a kind.
void register_kind(const std::string& kind, ChangeKind actions);
// The kind's actions, or null for a kind with none.
const ChangeKind* find_kind(const std::string& kind);
bool undoable(const ChangeRecord& change);

// Each runs in one database transaction of its own; the caller holds the writer's turn.
// 404 for no such change in the budget, 409 when the change is not in a state for it.
void approve_change(Db& db, const std::string& budget_id, const std::string& change_id,
                    const json& body);
void reject_change(Db& db, const std::string& budget_id, const std::string& change_id);
void undo_change(Db& db, const std::string& budget_id, const std::string& change_id);
// Approves every proposal of the kind with no body; one that is refused stays waiting.
// Answers how many were approved.
std::int64_t approve_all(Db& db, const std::string& budget_id, const std::string& kind);

// The kinds of the AI itself: categorise, match, duplicate, verify (core_kinds.cpp) and
// rule_learned (rule_learned_kind.cpp).
void register_core_kinds();
void register_rule_learned_kind();

}  // namespace tarvel::ai
