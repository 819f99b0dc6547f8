// The change kinds of the AI's own work: its categories (and the rules'), matches to the plan,
// duplicates and balance checks.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "ai/categorising.h"
#include "ai/change_kinds.h"
#include "ai/kind_helpers.h"
#include "ai/rules/rule_log.h"
#include "http/http_error.h"
#include "http/json_body.h"
#include "ledger/categories.h"
#include "store/ai/ai_store.h"
#include "store/ai/rules_store.h"
#include "store/budget/plan_store.h"
#include "store/ledger/transactions_store.h"

namespace tarvel::ai {

namespace {

// --- categorise -----------------------------------------------------------------------------

bool by_rule(const ChangeRecord& c) { return c.actor == kRuleActor; }

// The category fields a categorise change left, and whether the transaction (its fields now,
// nothing when it has gone) still has them.
std::optional<std::string> categorise_blocked_by(const ChangeRecord& c,
                                                 const std::optional<store::CategoryFields>& now) {
  if (!now) return std::string(kTransactionGone);
  // The change's `after` is the yardstick for undoing, so whatever sets the category must record
  // there exactly what it wrote.
  store::CategoryFields after = store::category_fields_from(c.data.value("after", json::object()));
  // Source counts as well as category: a change that left c1 from "ai" is blocked once the
  // transaction has c1 from "user", because someone has confirmed it since. Confidence and review
  // mark are not compared.
  if (now->category_id != after.category_id || now->cat_source != after.cat_source) {
    return std::string(
        "This transaction's category has been changed since, so this change can't be undone.");
  }
  return std::nullopt;
}

std::optional<std::string> categorise_blocked(Db& db, const ChangeRecord& c) {
  return categorise_blocked_by(c, store::category_fields(db, c.budget_id, c.target_id));
}

// Gives the answers of categorise_blocked with one read for the whole group. All changes must
// belong to one budget, which undo_blocked_many's grouping ensures.
std::vector<std::optional<std::string>> categorise_blocked_many(
    Db& db, const std::vector<const ChangeRecord*>& changes) {
  std::vector<std::string> ids;
  for (const ChangeRecord* c : changes) ids.push_back(c->target_id);
  std::vector<std::optional<std::string>> out;
  // Must come before front(), which is undefined on an empty vector.
  if (changes.empty()) return out;
  auto now = store::category_fields_of(db, changes.front()->budget_id, ids);
  for (const ChangeRecord* c : changes) {
    auto found = now.find(c->target_id);
    out.push_back(categorise_blocked_by(
        *c, found == now.end() ? std::nullopt : std::optional(found->second)));
  }
  return out;
}

// Sets the proposed category, or the one the person sent instead, and rewrites the change's data
// so that it describes what was really done. undo_categorise later relies on that data.
void approve_categorise(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  // Read before the write below, because it becomes the `before` that an undo restores.
  auto now = store::category_fields(a.db, a.change.budget_id, tx.id);
  const json& was = a.change.data.value("before", json::object());
  // A rule may offer to move a transaction the AI placed; anything else must still be without
  // a category, as it was when proposed.
  const bool unchanged = tx.category_id && tx.category_id == text_or_null(was, "category_id") &&
                         tx.cat_source == was.value("cat_source", "");
  // With `before` holding c1 from "ai", a transaction still at c1 from "ai" passes, while c1 from
  // "user" or any c2 is refused. A transaction that is part of a transfer is refused whatever its
  // category.
  if ((tx.category_id && !unchanged) || tx.transfer_id) {
    throw conflict("This transaction's category has been chosen since; nothing was changed.");
  }
  // value() returns a copy, kept alive by the reference, so `after` still holds the proposal when
  // data["after"] is overwritten further down.
  const json& after = a.change.data.value("after", json::object());
  std::optional<std::string> proposed = text_or_null(after, "category_id");
  std::optional<std::string> chosen = proposed;
  // A missing category_id means the proposal is taken as it is; an explicit null means the person
  // wants no category.
  if (a.body.contains("category_id")) {
    chosen = nullable_text(a.body, "category_id").value_or(std::nullopt);
    if (chosen && !category_in_budget(a.db, a.change.budget_id, *chosen)) {
      throw bad_request("That category isn't in this budget.");
    }
  }
  // The source records whose decision it was. Say the AI proposed c1 at 0.6: no body gives c1,
  // "ai", 0.6; a body with c2 gives c2, "user" and no confidence; a null gives no category,
  // "user".
  store::CategoryFields set;
  set.category_id = chosen;
  if (chosen == proposed && by_rule(a.change)) {
    set.cat_source = "rule";
    if (auto rule = text_or_null(a.change.data, "rule_id")) store::add_rule_hits(a.db, *rule, 1);
  } else if (chosen == proposed) {
    set.cat_source = "ai";
    set.cat_confidence = a.change.confidence;
  } else {
    set.cat_source = "user";
  }
  store::set_category_fields(a.db, tx.id, set);
  // What was asked, so that an undo can ask it again.
  a.change.data["asked"] = {{"summary", a.change.data.value("summary", "")}, {"after", after}};
  // Replaces the `before` of the proposal with the fields as they stood at approval, which may
  // have been later.
  a.change.data["before"] = store::category_fields_json(*now);
  a.change.data["after"] = store::category_fields_json(set);
  if (chosen) {
    std::string budget = a.change.budget_id, category = *chosen;
    TxText text = text_of(tx);
    // Captures copies because the closure runs after this function has returned. It waits for the
    // commit because a rollback could not take a lesson back out of the model.
    a.after_commit.emplace_back(
        [budget, id = tx.id, text, category] { learn_choice(budget, id, text, category); });
  }
}

void reject_categorise(ChangeAction& a) {
  // A transaction that has gone doesn't stop the rejection: the mark is skipped and the status
  // still moves.
  auto tx = store::find_transaction(a.db, a.change.budget_id, a.change.target_id);
  // Still without a category, it now waits for a person to choose one.
  if (tx && !tx->category_id && !tx->transfer_id) {
    store::set_review_mark(a.db, tx->id, store::kNeedsCategory);
  }
}

// An approved proposal, undone, waits in Review again as it did before it was approved.
void ask_again(ChangeAction& a) {
  const json& asked = a.change.data.value("asked", json::object());
  // Copies actor, confidence, target and rule id along with the rest, so the new proposal is
  // approved by the same path as the first. The old entry is left alone and act marks it undone.
  ChangeRecord again = a.change;
  again.id.clear();
  again.at.clear();
  again.status = "proposed";
  again.data.erase("asked");
  again.data["summary"] = asked.value("summary", a.change.data.value("summary", ""));
  again.data["after"] = asked.value("after", a.change.data.value("after", json::object()));
  // undo_categorise must have restored the fields before this read: approve_categorise compares
  // the transaction with `before`, and a stale value would make it refuse the renewed proposal.
  if (auto now = store::category_fields(a.db, a.change.budget_id, a.change.target_id)) {
    again.data["before"] = store::category_fields_json(*now);
  }
  record_change(a.db, again);
}

void undo_categorise(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  // Checked here too, so the action refuses by itself even when it is not reached through
  // undo_blocked.
  if (auto why = categorise_blocked(a.db, a.change)) throw conflict(*why);
  store::CategoryFields after =
      store::category_fields_from(a.change.data.value("after", json::object()));
  store::CategoryFields before =
      store::category_fields_from(a.change.data.value("before", json::object()));
  before.review = tx.review;  // the marks follow what waits now
  store::set_category_fields(a.db, tx.id, before);
  if (by_rule(a.change)) {
    if (auto rule = text_or_null(a.change.data, "rule_id")) store::add_rule_hits(a.db, *rule, -1);
  }
  // An approved change began as a proposal, so it is asked again; an applied one never was, so
  // there is no question to repeat.
  if (a.change.status == "approved") {
    ask_again(a);
  } else {
    return_to_waiting(a.db, a.change.budget_id, tx.id);
  }
  // Approval teaches the model only when a category was chosen, so an approval that left none has
  // nothing to take back. A category the AI applied by itself is not a person's choice and is left
  // out.
  if ((a.change.status == "approved" || by_rule(a.change)) && after.category_id) {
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
  // The planned item's category goes along, so the link may also categorise a payment that had
  // none.
  link_payments(a.db, {{tx.id, *planned_id, *planned_date, item->category_id}});
  // Read again to record what the link really left; `tx` still holds the state before it.
  auto linked = store::find_transaction(a.db, a.change.budget_id, tx.id);
  // The planned fields can be null outright because a payment that already had a planned item was
  // refused above. Source and confidence are kept so undo_match can restore them.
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

// Whether a match still stands as it was made: its transaction (nothing when gone) and
// whether a planned item is in the plan.
std::optional<std::string> match_blocked_by(
    const ChangeRecord& c, const std::optional<store::TransactionRecord>& tx,
    const std::function<bool(const std::string&)>& in_plan) {
  // Takes what it needs as arguments so that the single and batch checks share the same rules: one
  // looks the item up by query, the other in a set loaded once.
  if (!tx) return std::string(kTransactionGone);
  const json& after = c.data.value("after", json::object());
  const json& before = c.data.value("before", json::object());
  auto item = text_or_null(after, "planned_id");
  if (item && !in_plan(*item)) {
    return std::string("The planned item this payment was matched to is no longer in the plan.");
  }
  if (tx->planned_id != item || tx->planned_date != text_or_null(after, "planned_date")) {
    return std::string(
        "This payment's planned item has been changed since, so the match can't be undone.");
  }
  // The category matters only when the match supplied it. With none before and c7 after, the
  // payment must still have c7 from "plan", so c7 from "user" blocks the undo; with c2 before, its
  // category is not looked at.
  auto after_category = text_or_null(after, "category_id");
  if (!text_or_null(before, "category_id") && after_category &&
      (tx->category_id != after_category || tx->cat_source != "plan")) {
    return std::string(
        "This payment's category has been changed since the match, so it can't be undone.");
  }
  return std::nullopt;
}

std::optional<std::string> match_blocked(Db& db, const ChangeRecord& c) {
  return match_blocked_by(c, store::find_transaction(db, c.budget_id, c.target_id),
                          [&](const std::string& item) {
                            return find_planned_item(db, c.budget_id, item).has_value();
                          });
}

std::vector<std::optional<std::string>> match_blocked_many(
    Db& db, const std::vector<const ChangeRecord*>& changes) {
  std::vector<std::optional<std::string>> out;
  if (changes.empty()) return out;
  const std::string& budget = changes.front()->budget_id;
  std::vector<std::string> ids;
  for (const ChangeRecord* c : changes) ids.push_back(c->target_id);
  std::map<std::string, store::TransactionRecord> txs;
  for (auto& tx : store::transactions_with_ids(db, budget, ids)) txs.emplace(tx.id, tx);
  std::set<std::string> plan;
  // Loads the budget's planned items once, so the number of reads does not grow with the number of
  // changes.
  for (const auto& item : load_planned_items(db, budget)) plan.insert(item.id);
  auto in_plan = [&](const std::string& item) { return plan.count(item) > 0; };
  for (const ChangeRecord* c : changes) {
    auto found = txs.find(c->target_id);
    out.push_back(match_blocked_by(
        *c, found == txs.end() ? std::nullopt : std::optional(found->second), in_plan));
  }
  return out;
}

void undo_match(ChangeAction& a) {
  store::TransactionRecord tx = target_transaction(a);
  if (auto why = match_blocked(a.db, a.change)) throw conflict(*why);
  const json& after = a.change.data.value("after", json::object());
  const json& before = a.change.data.value("before", json::object());
  auto before_category = text_or_null(before, "category_id");
  auto after_category = text_or_null(after, "category_id");
  // The same condition match_blocked_by uses. A payment that had its own category before the match
  // keeps the one it has now and loses only the link.
  bool set_category = !before_category && after_category;
  if (set_category) {
    store::CategoryFields restored = store::category_fields_from(before);
    // Keeps the current review mark rather than the recorded one; act refreshes it once the undo
    // is done.
    restored.review = tx.review;
    store::set_category_fields(a.db, tx.id, restored);
    a.after_commit.emplace_back(
        [budget = a.change.budget_id, id = tx.id] { unlearn_choice(budget, id); });
  }
  store::set_planned(a.db, tx.id, text_or_null(before, "planned_id"),
                     text_or_null(before, "planned_date"));
  // Comes after both writes, so the payment has its old category fields and planned link back by
  // then.
  if (set_category) return_to_waiting(a.db, a.change.budget_id, tx.id);
}

// --- duplicate ------------------------------------------------------------------------------

void approve_duplicate(ChangeAction& a) {
  auto tx = store::find_transaction(a.db, a.change.budget_id, a.change.target_id);
  // The change still becomes approved, but without a `removed` entry.
  if (!tx) return;  // already gone: nothing left to remove
  if (tx->transfer_id) store::end_transfer(a.db, *tx->transfer_id);
  // What else waited about the copy goes with it.
  store::reject_waiting_about(a.db, a.change.budget_id, tx->id);
  store::remove_transaction(a.db, tx->id);
  // Built from the copy in memory, since the row has gone. With no undo for this kind, this is
  // what the log keeps of the transaction.
  a.change.data["removed"] = {{"date", tx->date},
                              {"amount", tx->amount},
                              {"payee", tx->payee},
                              {"description", tx->description}};
}

}  // namespace

void register_core_kinds() {
  // For each kind the order is actions, single check, batch check, because each registration drops
  // the ones that follow it. The braces list approve, reject and undo in that order.
  register_kind("categorise", {approve_categorise, reject_categorise, undo_categorise});
  register_undo_check("categorise", categorise_blocked);
  register_undo_checks("categorise", categorise_blocked_many);
  register_kind("match", {approve_match, nullptr, undo_match});
  register_undo_check("match", match_blocked);
  register_undo_checks("match", match_blocked_many);
  // Approving removes the new copy; turning it down keeps both. Not undoable.
  register_kind("duplicate", {approve_duplicate, nullptr, nullptr});
  // "Got it": nothing changes beyond the status.
  register_kind("verify", {nullptr, nullptr, nullptr});
  register_rule_learned_kind();
}

}  // namespace tarvel::ai
