/*
 * Writes, filters and updates the rows of ai_changes. Data is folded on insert and unfolded on
 * reading, so callers deal only in the object form. One column list serves the insert and the
 * selects, while values are bound and read by position, so the list, the binds and read_change
 * must change together. Lookups, lists, counts and updates all ask for the budget too, so an id
 * from another budget matches nothing.
 */
#include "store/change_log.h"

#include "base/crypto.h"
#include "base/dates.h"
#include "store/change_data.h"

namespace tarvel {

namespace {

using nlohmann::json;

// Bind numbers start at 1 and result columns at 0: confidence is parameter 6 in record_changes but
// column 5 in read_change.
constexpr const char* kColumns =
    "id, budget_id, kind, status, actor, confidence, at, target, target_id, data";

ChangeRecord read_change(const Statement& row) {
  ChangeRecord c;
  c.id = row.text(0);
  c.budget_id = row.text(1);
  c.kind = row.text(2);
  c.status = row.text(3);
  c.actor = row.text(4);
  if (!row.is_null(5)) c.confidence = row.real(5);
  c.at = row.text(6);
  c.target = row.text(7);
  c.target_id = row.text(8);
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an
  // object, so such a row reads back with empty data instead of failing the whole list. The kind
  // must already be set, since unfolding depends on it.
  json data = json::parse(row.text(9), nullptr, false);
  c.data = data.is_object() ? change_data_from_stored(c.kind, std::move(data)) : json::object();
  return c;
}

}  // namespace

json change_json(const ChangeRecord& c) {
  return {{"id", c.id},
          {"kind", c.kind},
          {"status", c.status},
          {"actor", c.actor},
          {"confidence", c.confidence ? json(*c.confidence) : json(nullptr)},
          {"at", c.at},
          {"target", c.target},
          {"target_id", c.target_id},
          {"data", c.data}};
}

std::vector<std::string> record_changes(Db& db, const std::vector<ChangeRecord>& changes) {
  std::vector<std::string> ids;
  if (changes.empty()) return ids;
  auto stmt = db.prepare(std::string("INSERT INTO ai_changes (") + kColumns +
                         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Taken once, so changes in a batch without a time of their own share it; the rowid then settles
  // their order.
  std::string now = now_timestamp();
  for (const auto& c : changes) {
    ids.push_back(c.id.empty() ? new_id("ch") : c.id);
    // The one prepared statement is run again for each change, and has to be reset before new
    // values can be bound.
    stmt.reset();
    stmt.bind(1, ids.back()).bind(2, c.budget_id).bind(3, c.kind).bind(4, c.status);
    stmt.bind(5, c.actor);
    if (c.confidence) {
      stmt.bind(6, *c.confidence);
    } else {
      stmt.bind(6, nullptr);
    }
    stmt.bind(7, c.at.empty() ? now : c.at)
        .bind(8, c.target)
        .bind(9, c.target_id)
        .bind(10, stored_change_data(c.kind, c.data).dump())
        .run();
  }
  return ids;
}

// A batch of one yields exactly one id, so element 0 exists.
std::string record_change(Db& db, const ChangeRecord& c) { return record_changes(db, {c})[0]; }

std::optional<ChangeRecord> find_change(Db& db, const std::string& budget_id,
                                        const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM ai_changes WHERE id = ? AND budget_id = ?");
  stmt.bind(1, id).bind(2, budget_id);
  if (!stmt.step()) return std::nullopt;
  return read_change(stmt);
}

std::vector<ChangeRecord> list_changes(Db& db, const std::string& budget_id,
                                       const ChangeFilters& f) {
  // For one record's changes the budget is only checked (`+`), so the record's own index is
  // used rather than a walk through the budget's whole log in time order.
  std::string sql = std::string("SELECT ") + kColumns + " FROM ai_changes WHERE " +
                    (f.target_id ? "+budget_id = ?" : "budget_id = ?");
  // Values must be added in the order their placeholders appear in the SQL: the budget first, the
  // limit last.
  std::vector<DbValue> params{budget_id};
  auto add = [&](const char* column, const std::optional<std::string>& value) {
    if (!value) return;
    // The column name goes into the SQL as text, so pass only literals here; the value itself is
    // bound.
    sql += std::string(" AND ") + column + " = ?";
    params.emplace_back(*value);
  };
  if (f.status == "proposed") {
    // Said outright, so that the index of the waiting changes serves it.
    sql += " AND status = 'proposed'";
  } else {
    add("status", f.status);
  }
  add("kind", f.kind);
  add("actor", f.actor);
  add("target", f.target);
  add("target_id", f.target_id);
  // Changes with the same time fall back to insertion order, turned round when the newest come
  // first.
  sql += f.newest_first ? " ORDER BY at DESC, rowid DESC" : " ORDER BY at, rowid";
  if (f.limit > 0) {
    sql += " LIMIT ?";
    params.emplace_back(f.limit);
  }
  auto stmt = db.prepare(sql);
  stmt.bind_all(params);
  std::vector<ChangeRecord> out;
  while (stmt.step()) out.push_back(read_change(stmt));
  return out;
}

std::vector<ChangeRecord> changes_for_target(Db& db, const std::string& budget_id,
                                             const std::string& target,
                                             const std::string& target_id) {
  ChangeFilters f;
  f.target = target;
  f.target_id = target_id;
  f.newest_first = false;
  return list_changes(db, budget_id, f);
}

std::int64_t count_changes(Db& db, const std::string& budget_id, const std::string& status) {
  if (status == "proposed") {
    // Said outright, so that the index of the waiting changes serves it.
    auto waiting =
        db.prepare("SELECT COUNT(*) FROM ai_changes WHERE budget_id = ? AND status = 'proposed'");
    waiting.bind(1, budget_id);
    // COUNT(*) without grouping gives one row even when nothing matches, so a budget with no
    // waiting changes reads as 0.
    waiting.step();
    return waiting.integer(0);
  }
  auto stmt = db.prepare("SELECT COUNT(*) FROM ai_changes WHERE budget_id = ? AND status = ?");
  stmt.bind(1, budget_id).bind(2, status);
  stmt.step();
  return stmt.integer(0);
}

bool set_change_status(Db& db, const std::string& budget_id, const std::string& id,
                       const std::string& status) {
  // The present status is not looked at, so a caller that allows only certain moves must check it
  // beforehand.
  db.prepare("UPDATE ai_changes SET status = ? WHERE id = ? AND budget_id = ?")
      .bind(1, status)
      .bind(2, id)
      .bind(3, budget_id)
      .run();
  return db.changes() > 0;
}

}  // namespace tarvel
