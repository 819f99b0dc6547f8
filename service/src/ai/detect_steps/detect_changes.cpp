/*
 * Carries out and takes back detected changes, choosing the steps by the change's kind. Applying
 * and undoing mirror each other: for price changes and re-planning one helper serves both, with
 * the "before" and "after" parts of the change's data swapped. Each path first checks that the
 * budget still is as the change expects and returns false before its first write otherwise, so a
 * later edit by the user is not overwritten. can_undo_detected_change makes the same checks
 * without writing.
 */
#include "ai/detect_steps/detect_changes.h"

#include <optional>

#include "base/crypto.h"
#include "ledger/planned.h"
#include "store/ai/detect_store.h"
#include "store/budget/months_store.h"
#include "store/budget/plan_store.h"
#include "store/ledger/transactions_store.h"

namespace tarvel {

namespace {

using nlohmann::json;

// A missing field or one that is not a string gives an empty string, which the caller then looks
// up like any other id.
std::string text_of(const json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- transfer

bool apply_transfer(Db& db, const ChangeRecord& c) {
  std::string other = text_of(c.data, "other");
  auto out = store::find_transaction(db, c.budget_id, c.target_id);
  auto in = store::find_transaction(db, c.budget_id, other);
  // Both rows are checked before either is written, so a pair is not left half made.
  if (!out || !in || out->transfer_id || in->transfer_id) return false;
  // The two rows are joined by carrying the same new id; standing_pair later recognises the pair
  // by it.
  std::string pair = new_id("x");
  store::set_transfer(db, out->id, pair);
  store::set_transfer(db, in->id, pair);
  return true;
}

// The pair this change made, while it stands: the user may have paired them otherwise since.
std::optional<std::string> standing_pair(Db& db, const ChangeRecord& c) {
  auto out = store::find_transaction(db, c.budget_id, c.target_id);
  auto in = store::find_transaction(db, c.budget_id, text_of(c.data, "other"));
  // The first id must be set before the two are compared, as two rows without a transfer would
  // also be equal.
  if (!out || !in || !out->transfer_id || out->transfer_id != in->transfer_id) return std::nullopt;
  return out->transfer_id;
}

bool undo_transfer(Db& db, const ChangeRecord& c) {
  auto pair = standing_pair(db, c);
  if (!pair) return false;
  // Ended by the pair's id, not row by row.
  store::end_transfer(db, *pair);
  return true;
}

// --- planned_new

bool apply_planned_new(Db& db, const ChangeRecord& c) {
  const json& after = c.data.value("after", json::object());
  // The new item's id is fixed in the change itself. An item already stored under it means the
  // change was applied before, and undo later finds the item by the same id.
  if (c.target_id.empty() || find_planned_item(db, c.budget_id, c.target_id)) return false;
  PlannedRecord item;
  item.id = c.target_id;
  item.budget_id = c.budget_id;
  item.name = after.value("name", std::string("Regular payment"));
  item.amount = after.value("amount", std::int64_t{0});
  item.active = true;
  item.created_by = "ai";
  item.schedule = after.value("schedule", json::object());
  // A category or account that is null or absent stays unset on the item.
  if (after.contains("category_id") && after["category_id"].is_string()) {
    item.category_id = after["category_id"].get<std::string>();
  }
  if (after.contains("account_id") && after["account_id"].is_string()) {
    item.account_id = after["account_id"].get<std::string>();
  }
  item.match = after.value("match", std::string());
  item.tolerance_pct = after.value("tolerance_pct", 10.0);
  insert_planned_item(db, item);
  // Run after the insert, so that payments already stored can be matched to the new item.
  rematch_plan(db, c.budget_id);
  return true;
}

bool undo_planned_new(Db& db, const ChangeRecord& c) {
  if (!find_planned_item(db, c.budget_id, c.target_id)) return false;
  delete_planned_item(db, c.budget_id, c.target_id);
  return true;
}

// --- planned_update

bool item_amount_is(Db& db, const ChangeRecord& c, const char* from) {
  auto item = find_planned_item(db, c.budget_id, c.target_id);
  std::int64_t expected = c.data.value(from, json::object()).value("amount", std::int64_t{0});
  return item && item->amount == expected;  // else the user changed it since
}

// Apply goes from "before" to "after" and undo the other way: with -1099 and -1299, undo works
// only while the item still says -1299.
bool set_item_amount(Db& db, const ChangeRecord& c, const char* from, const char* to) {
  if (!item_amount_is(db, c, from)) return false;
  auto item = find_planned_item(db, c.budget_id, c.target_id);
  // Without a new amount in the data the item keeps its own.
  item->amount = c.data.value(to, json::object()).value("amount", item->amount);
  update_planned_item(db, *item);
  rematch_plan(db, c.budget_id);
  return true;
}

// --- budget_move

// Whether every row of `rows` is stored as it says (an amount of null: no row).
bool rows_stored(Db& db, const std::string& budget, const json& rows) {
  std::map<std::string, std::map<std::string, MonthRow>> months;
  for (const auto& r : rows) {
    std::string month = r.value("month", "");
    if (!months.count(month)) months[month] = load_month_rows(db, budget, month);
    const auto& stored = months[month];
    auto it = stored.find(r.value("category_id", ""));
    if (r["amount"].is_null()) {
      if (it != stored.end()) return false;
    } else if (it == stored.end() || it->second.amount != r["amount"].get<std::int64_t>()) {
      return false;
    }
  }
  return true;
}

// A null amount deletes the row, which is how undo removes one that did not exist before. Whoever
// set the amount is written back too, "user" when the data does not say.
void write_rows(Db& db, const std::string& budget, const json& rows) {
  for (const auto& r : rows) {
    std::string category = r.value("category_id", ""), month = r.value("month", "");
    if (r["amount"].is_null()) {
      delete_month_amount(db, budget, category, month);
    } else {
      save_amount(db, budget,
                  {category, month, r["amount"].get<std::int64_t>(), r.value("set_by", "user")});
    }
  }
}

// `to` is checked only for being a list, so that move_amounts can write it; its amounts are not
// compared with anything.
bool amounts_are(Db& db, const ChangeRecord& c, const char* from, const char* to) {
  const json& was = c.data.value(from, json::array());
  const json& will = c.data.value(to, json::array());
  return was.is_array() && will.is_array() && rows_stored(db, c.budget_id, was);
}

bool move_amounts(Db& db, const ChangeRecord& c, const char* from, const char* to) {
  // All the rows must match before any is written: one amount edited since refuses the whole move.
  if (!amounts_are(db, c, from, to)) return false;
  write_rows(db, c.budget_id, c.data.value(to, json::array()));
  return true;
}

}  // namespace

// Keep this in step with the kinds that undo_detected_change handles.
bool is_detected_undoable(const std::string& kind) {
  return kind == "transfer" || kind == "planned_new" || kind == "planned_update" ||
         kind == "budget_move";
}

// A kind not listed here succeeds without writing, whereas undo refuses it, as there is nothing to
// take back.
bool apply_detected_change(Db& db, const ChangeRecord& c) {
  if (c.kind == "transfer") return apply_transfer(db, c);
  if (c.kind == "planned_new") return apply_planned_new(db, c);
  if (c.kind == "planned_update") return set_item_amount(db, c, "before", "after");
  if (c.kind == "budget_move") return move_amounts(db, c, "before", "after");
  return true;  // the other kinds only say something
}

bool undo_detected_change(Db& db, const ChangeRecord& c) {
  if (c.kind == "transfer") return undo_transfer(db, c);
  if (c.kind == "planned_new") return undo_planned_new(db, c);
  if (c.kind == "planned_update") return set_item_amount(db, c, "after", "before");
  if (c.kind == "budget_move") return move_amounts(db, c, "after", "before");
  return false;
}

// Asks the same question each undo asks first, so the two must change together.
bool can_undo_detected_change(Db& db, const ChangeRecord& c) {
  if (c.kind == "transfer") return standing_pair(db, c).has_value();
  if (c.kind == "planned_new") return find_planned_item(db, c.budget_id, c.target_id).has_value();
  if (c.kind == "planned_update") return item_amount_is(db, c, "after");
  if (c.kind == "budget_move") return amounts_are(db, c, "after", "before");
  return false;
}

}  // namespace tarvel
