/*
 * Moves logged changes through approval, rejection and undo, running the actions and undo checks
 * registered for their kind. Dealing with one change opens a transaction, loads the change, tests
 * its status and hands over to act, which runs the action, saves data and status and tidies what
 * waits in Review; closures left by the action run after the commit. undo_within instead joins the
 * caller's transaction and hands the closures back. Three maps under one mutex hold the actions,
 * the single checks and the batch checks, and a kind must fill them in that order.
 */
#include "ai/change_kinds.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "http/http_error.h"
#include "store/ai/ai_store.h"

namespace tarvel::ai {

namespace {

constexpr const char* kLaterStands =
    "A later change of the same kind depends on this one: undo that one first.";

// Covers all three maps below, so register_kind swaps the actions and drops both checks in one
// step. It is not recursive: never run a registered function while holding it, since that function
// may reach find_kind and lock again.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, ChangeKind>& registry() {
  static std::map<std::string, ChangeKind> kinds;
  return kinds;
}

std::map<std::string, UndoCheck>& checks() {
  static std::map<std::string, UndoCheck> all;
  return all;
}

std::map<std::string, UndoChecks>& many_checks() {
  static std::map<std::string, UndoChecks> all;
  return all;
}

ChangeRecord change_or_404(Db& db, const std::string& budget_id, const std::string& id) {
  auto change = find_change(db, budget_id, id);
  if (!change) throw not_found("There is no such change.");
  return *change;
}

// Runs one action of a change and moves its status; answers the work for after the commit.
using AfterCommit = std::vector<std::function<void()>>;
AfterCommit act(Db& db, const std::string& budget_id, ChangeRecord& change, const json& body,
                const std::function<void(ChangeAction&)>& action, const std::string& status) {
  // The action runs while the change still has its old status, which undo_categorise reads to tell
  // approved from applied. If it throws, nothing below is written.
  ChangeAction a{db, change, body, {}};
  json data_before = change.data;
  if (action) action(a);
  if (change.data != data_before)
    store::set_change_data(db, budget_id, change.id, change.kind, change.data);
  set_change_status(db, budget_id, change.id, status);
  change.status = status;
  if (change.target == "transaction" && !change.target_id.empty()) {
    store::refresh_review_mark(db, budget_id, change.target_id);
  }
  // Whatever this settled, nothing about it waits in Review any more.
  store::withdraw_settled_proposals(db, budget_id);
  return std::move(a.after_commit);
}

// Runs `work` in one database transaction, then what it left for after the commit.
void in_transaction(Db& db, const std::function<AfterCommit()>& work) {
  AfterCommit after;
  {
    Transaction tx(db);
    after = work();
    tx.commit();
  }
  // Reached only when the commit succeeded. An exception from the work or the commit skips these
  // closures, so the in-memory model never learns a choice the database did not keep.
  for (auto& f : after) f();
}

}  // namespace

void register_kind(const std::string& kind, ChangeKind actions) {
  std::lock_guard lock(registry_mutex());
  registry()[kind] = std::move(actions);
  checks().erase(kind);  // a check belongs to the undo it was written for
  many_checks().erase(kind);
}

UndoCheck undo_check_of(const std::string& kind) {
  std::lock_guard lock(registry_mutex());
  auto found = checks().find(kind);
  return found == checks().end() ? UndoCheck() : found->second;
}

// The pointer stays good after the lock is released because std::map keeps its nodes in place and
// no kind is ever erased here. Registering the kind again assigns into the same node.
const ChangeKind* find_kind(const std::string& kind) {
  std::lock_guard lock(registry_mutex());
  auto found = registry().find(kind);
  return found == registry().end() ? nullptr : &found->second;
}

void register_undo_check(const std::string& kind, UndoCheck check) {
  std::lock_guard lock(registry_mutex());
  checks()[kind] = std::move(check);
  // undo_blocked_many prefers the batch check when both exist, so one left from before would
  // overrule the new single check.
  many_checks().erase(kind);
}

void register_undo_checks(const std::string& kind, UndoChecks checks) {
  std::lock_guard lock(registry_mutex());
  many_checks()[kind] = std::move(checks);
}

std::vector<std::optional<std::string>> undo_blocked_many(
    Db& db, const std::vector<ChangeRecord>& changes) {
  // One empty answer per change, by position. Changes that are not undoable keep it, as
  // undo_blocked would answer for them.
  std::vector<std::optional<std::string>> out(changes.size());
  // Only the changes that could be undone are checked, grouped by budget and kind.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_kind;
  std::map<std::string, std::vector<std::string>> ids_by_budget;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!undoable(changes[i])) continue;
    // The budget is part of the key because a batch check takes the budget of its first change for
    // the whole group.
    by_kind[{changes[i].budget_id, changes[i].kind}].push_back(i);
    ids_by_budget[changes[i].budget_id].push_back(changes[i].id);
  }
  std::set<std::string> stood_on;
  for (const auto& [budget, ids] : ids_by_budget) {
    for (auto& id : store::later_changes_standing(db, budget, ids)) stood_on.insert(id);
  }
  for (const auto& [budget_and_kind, at] : by_kind) {
    const std::string& kind = budget_and_kind.second;
    UndoCheck one;
    UndoChecks many;
    {
      // Copied out so that the checks, which query the database, run without the lock.
      std::lock_guard lock(registry_mutex());
      if (auto found = checks().find(kind); found != checks().end()) one = found->second;
      if (auto found = many_checks().find(kind); found != many_checks().end()) {
        many = found->second;
      }
    }
    std::vector<const ChangeRecord*> own;
    for (std::size_t i : at) {
      if (stood_on.count(changes[i].id)) {
        out[i] = kLaterStands;
      } else {
        own.push_back(&changes[i]);
      }
    }
    if (own.empty() || (!one && !many)) continue;
    std::vector<std::optional<std::string>> answers;
    if (many) {
      answers = many(db, own);
    } else {
      for (const ChangeRecord* c : own) answers.push_back(one(db, *c));
    }
    // Walks the group again in the order `own` was filled, so the batch check must give one answer
    // per change, in order. With positions 0, 2 and 5 where 2 is stood on, own holds 0 and 5:
    // answers[0] goes to 0, answers[1] to 5, and 2 keeps kLaterStands.
    std::size_t next = 0;
    for (std::size_t i : at) {
      if (!stood_on.count(changes[i].id)) out[i] = std::move(answers[next++]);
    }
  }
  return out;
}

// An empty answer also covers a change that is not undoable, so code about to undo tests undoable
// too, as undo_change and undo_within do.
std::optional<std::string> undo_blocked(Db& db, const ChangeRecord& change) {
  if (!undoable(change)) return std::nullopt;
  if (store::later_change_stands(db, change.budget_id, change.id)) {
    return std::string(kLaterStands);
  }
  UndoCheck check;
  {
    std::lock_guard lock(registry_mutex());
    auto found = checks().find(change.kind);
    if (found != checks().end()) check = found->second;
  }
  return check ? check(db, change) : std::nullopt;
}

// Answers false before touching anything. A refusal thrown by the undo action itself is not caught
// here and reaches the caller, who owns the transaction.
bool undo_within(Db& db, ChangeRecord& change, std::vector<std::function<void()>>& after_commit) {
  if (!undoable(change) || undo_blocked(db, change)) return false;
  for (auto& f :
       act(db, change.budget_id, change, json::object(), find_kind(change.kind)->undo, "undone")) {
    after_commit.push_back(std::move(f));
  }
  return true;
}

bool undoable(const ChangeRecord& change) {
  if (change.status != "applied" && change.status != "approved") return false;
  // Both the list and a registered undo are needed: "duplicate" is not listed, so it would stay
  // final even if given an undo.
  if (std::find(kUndoableKinds.begin(), kUndoableKinds.end(), change.kind) ==
      kUndoableKinds.end()) {
    return false;
  }
  const ChangeKind* kind = find_kind(change.kind);
  return kind && kind->undo;
}

void approve_change(Db& db, const std::string& budget_id, const std::string& change_id,
                    const json& body) {
  in_transaction(db, [&] {
    ChangeRecord change = change_or_404(db, budget_id, change_id);
    if (change.status != "proposed") throw conflict("This change has already been dealt with.");
    const ChangeKind* kind = find_kind(change.kind);
    return act(db, budget_id, change, body, kind ? kind->approve : nullptr, "approved");
  });
}

void reject_change(Db& db, const std::string& budget_id, const std::string& change_id) {
  const json none = json::object();
  in_transaction(db, [&] {
    ChangeRecord change = change_or_404(db, budget_id, change_id);
    if (change.status != "proposed") throw conflict("This change has already been dealt with.");
    const ChangeKind* kind = find_kind(change.kind);
    return act(db, budget_id, change, none, kind ? kind->reject : nullptr, "rejected");
  });
}

void undo_change(Db& db, const std::string& budget_id, const std::string& change_id) {
  const json none = json::object();
  in_transaction(db, [&] {
    ChangeRecord change = change_or_404(db, budget_id, change_id);
    if (change.status == "undone") throw conflict("This change has already been undone.");
    if (!undoable(change)) throw conflict("This change can't be undone.");
    // Asked after the two status tests, since undo_blocked says nothing about a change that is not
    // undoable.
    if (auto why = undo_blocked(db, change)) throw conflict(*why);
    return act(db, budget_id, change, none, find_kind(change.kind)->undo, "undone");
  });
}

std::int64_t approve_all(Db& db, const std::string& budget_id, const std::string& kind) {
  const json none = json::object();
  std::int64_t approved = 0;
  in_transaction(db, [&] {
    AfterCommit after;
    ChangeFilters waiting;
    waiting.status = "proposed";
    waiting.kind = kind;
    waiting.newest_first = false;
    const ChangeKind* actions = find_kind(kind);
    for (ChangeRecord& change : list_changes(db, budget_id, waiting)) {
      // One that is refused is taken back alone and stays waiting.
      db.exec_fixed("SAVEPOINT approve_one");
      try {
        AfterCommit more =
            act(db, budget_id, change, none, actions ? actions->approve : nullptr, "approved");
        db.exec_fixed("RELEASE approve_one");
        for (auto& f : more) after.push_back(std::move(f));
        ++approved;
      } catch (const HttpError&) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so it must still be released
        // before the next round opens one of the same name.
        db.exec_fixed("ROLLBACK TO approve_one");
        db.exec_fixed("RELEASE approve_one");
      }
    }
    return after;
  });
  return approved;
}

}  // namespace tarvel::ai
