#include "ai/change_kinds.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "ai/categorising.h"
#include "http/http_error.h"
#include "http/json_body.h"
#include "ledger/categories.h"
#include "store/ai/ai_store.h"
#include "store/budget/plan_store.h"
#include "store/ledger/transactions_store.h"

namespace tarvel::ai {

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, ChangeKind>& registry() {
  static std::map<std::string, ChangeKind> kinds;
  return kinds;
}

std::optional<std::string> text_or_null(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return std::nullopt;
  return j[key].get<std::string>();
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
  ChangeAction a{db, change, body, {}};
  json data_before = change.data;
  if (action) action(a);
  if (change.data != data_before) store::set_change_data(db, budget_id, change.id, change.data);
  set_change_status(db, budget_id, change.id, status);
  change.status = status;
  if (change.target == "transaction" && !change.target_id.empty()) {
    store::refresh_review_mark(db, budget_id, change.target_id);
  }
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
  for (auto& f : after) f();
}

// The transaction a change is about; 409 when it has gone since.
store::TransactionRecord target_transaction(ChangeAction& a) {
  auto tx = store::find_transaction(a.db, a.change.budget_id, a.change.target_id);
  if (!tx) throw conflict("The transaction this change is about is no longer in the budget.");
  return *tx;
}

// --- categorise -----------------------------------------------------------------------------

void approve_categorise(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  auto now = store::category_fields(a.db, a.change.budget_id, tx.id);
  if (tx.category_id || tx.transfer_id) {
    throw conflict("This transaction's category has been chosen since; nothing was changed.");
  }
  const json& after = a.change.data.value("after", json::object());
  std::optional<std::string> proposed = text_or_null(after, "category_id");
  std::optional<std::string> chosen = proposed;
  if (a.body.contains("category_id")) {
    chosen = nullable_text(a.body, "category_id").value_or(std::nullopt);
    if (chosen && !category_in_budget(a.db, a.change.budget_id, *chosen)) {
      throw bad_request("That category isn't in this budget.");
    }
  }
  store::CategoryFields set;
  set.category_id = chosen;
  if (chosen == proposed) {
    set.cat_source = "ai";
    set.cat_confidence = a.change.confidence;
  } else {
    set.cat_source = "user";
  }
  store::set_category_fields(a.db, tx.id, set);
  a.change.data["before"] = store::category_fields_json(*now);
  a.change.data["after"] = store::category_fields_json(set);
  if (chosen) {
    std::string budget = a.change.budget_id, category = *chosen;
    TxText text = text_of(tx);
    a.after_commit.emplace_back(
        [budget, id = tx.id, text, category] { learn_choice(budget, id, text, category); });
  }
}

void reject_categorise(ChangeAction& a) {
  auto tx = store::find_transaction(a.db, a.change.budget_id, a.change.target_id);
  // Still without a category, it now waits for a person to choose one.
  if (tx && !tx->category_id && !tx->transfer_id) {
    store::set_review_mark(a.db, tx->id, store::kNeedsCategory);
  }
}

void undo_categorise(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  store::CategoryFields after =
      store::category_fields_from(a.change.data.value("after", json::object()));
  if (tx.category_id != after.category_id || tx.cat_source != after.cat_source) {
    throw conflict(
        "This transaction's category has been changed since, so the AI's choice can't be "
        "undone.");
  }
  store::CategoryFields before =
      store::category_fields_from(a.change.data.value("before", json::object()));
  before.review = tx.review;  // the marks follow what waits now
  store::set_category_fields(a.db, tx.id, before);
  if (a.change.status == "approved" && after.category_id) {
    a.after_commit.emplace_back(
        [budget = a.change.budget_id, id = tx.id] { unlearn_choice(budget, id); });
  }
}

// --- match ----------------------------------------------------------------------------------

void approve_match(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  if (tx.planned_id) throw conflict("This transaction already pays a planned item.");
  const json& after = a.change.data.value("after", json::object());
  auto planned_id = text_or_null(after, "planned_id");
  auto planned_date = text_or_null(after, "planned_date");
  if (!planned_id || !planned_date) throw conflict("This match has nothing to link.");
  auto item = find_planned_item(a.db, a.change.budget_id, *planned_id);
  if (!item) throw conflict("That planned item has been deleted.");
  link_payments(a.db, {{tx.id, *planned_id, *planned_date, item->category_id}});
  auto linked = store::find_transaction(a.db, a.change.budget_id, tx.id);
  a.change.data["before"] = {
      {"planned_id", nullptr},
      {"planned_date", nullptr},
      {"category_id", tx.category_id ? json(*tx.category_id) : json(nullptr)},
      {"cat_source", tx.cat_source},
      {"cat_confidence", tx.cat_confidence ? json(*tx.cat_confidence) : json(nullptr)}};
  a.change.data["after"] = {
      {"planned_id", *planned_id},
      {"planned_date", *planned_date},
      {"category_id", linked->category_id ? json(*linked->category_id) : json(nullptr)}};
  if (!tx.category_id && linked->category_id) {
    std::string budget = a.change.budget_id, category = *linked->category_id;
    TxText text = text_of(tx);
    a.after_commit.emplace_back(
        [budget, id = tx.id, text, category] { learn_choice(budget, id, text, category); });
  }
}

void undo_match(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  const json& after = a.change.data.value("after", json::object());
  const json& before = a.change.data.value("before", json::object());
  if (tx.planned_id != text_or_null(after, "planned_id") ||
      tx.planned_date != text_or_null(after, "planned_date")) {
    throw conflict(
        "This payment's planned item has been changed since, so the match can't be undone.");
  }
  auto before_category = text_or_null(before, "category_id");
  auto after_category = text_or_null(after, "category_id");
  bool set_category = !before_category && after_category;
  if (set_category) {
    if (tx.category_id != after_category || tx.cat_source != "plan") {
      throw conflict(
          "This payment's category has been changed since the match, so it can't be undone.");
    }
    store::CategoryFields restored = store::category_fields_from(before);
    restored.review = tx.review;
    store::set_category_fields(a.db, tx.id, restored);
    a.after_commit.emplace_back(
        [budget = a.change.budget_id, id = tx.id] { unlearn_choice(budget, id); });
  }
  store::set_planned(a.db, tx.id, text_or_null(before, "planned_id"),
                     text_or_null(before, "planned_date"));
}

// --- duplicate ------------------------------------------------------------------------------

void approve_duplicate(ChangeAction& a) {
  auto tx = store::find_transaction(a.db, a.change.budget_id, a.change.target_id);
  if (!tx) return;  // already gone: nothing left to remove
  if (tx->transfer_id) store::end_transfer(a.db, *tx->transfer_id);
  // What else waited about the copy goes with it.
  store::reject_waiting_about(a.db, a.change.budget_id, tx->id);
  store::remove_transaction(a.db, tx->id);
  a.change.data["removed"] = {{"date", tx->date},
                              {"amount", tx->amount},
                              {"payee", tx->payee},
                              {"description", tx->description}};
}

// --- rule_learned ---------------------------------------------------------------------------

void reject_rule_learned(ChangeAction& a) {
  auto rule_id = text_or_null(a.change.data, "rule_id");
  if (!rule_id) rule_id = a.change.target_id;
  if (rule_id && !rule_id->empty() && rule_learning().delete_learned_rule) {
    rule_learning().delete_learned_rule(a.db, a.change.budget_id, *rule_id);
  }
}

}  // namespace

void register_kind(const std::string& kind, ChangeKind actions) {
  std::lock_guard lock(registry_mutex());
  registry()[kind] = std::move(actions);
}

const ChangeKind* find_kind(const std::string& kind) {
  std::lock_guard lock(registry_mutex());
  auto found = registry().find(kind);
  return found == registry().end() ? nullptr : &found->second;
}

bool undoable(const ChangeRecord& change) {
  if (change.status != "applied" && change.status != "approved") return false;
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
    if (store::later_change_stands(db, budget_id, change.id)) {
      throw conflict("A later change of the same kind depends on this one: undo that one first.");
    }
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
        db.exec_fixed("ROLLBACK TO approve_one");
        db.exec_fixed("RELEASE approve_one");
      }
    }
    return after;
  });
  return approved;
}

void register_core_kinds() {
  register_kind("categorise", {approve_categorise, reject_categorise, undo_categorise});
  register_kind("match", {approve_match, nullptr, undo_match});
  // Approving removes the new copy; turning it down keeps both. Not undoable.
  register_kind("duplicate", {approve_duplicate, nullptr, nullptr});
  // "Got it": nothing changes beyond the status.
  register_kind("verify", {nullptr, nullptr, nullptr});
  // The rule is in use from the start: approving keeps it, turning it down deletes it.
  register_kind("rule_learned", {nullptr, reject_rule_learned, nullptr});
}

}  // namespace tarvel::ai
