/*
 * Runs the SQL behind AI categorising and its review: it picks the transactions and categories a
 * job works from, reads and writes category fields, and moves rows of `ai_changes` between
 * statuses. A transaction's `review` column sums up what waits about it, so `withdraw_about` and
 * `restore_withdrawn_proposal` change the log first and then call `refresh_review_mark`, which
 * works the mark out from the log as it now stands. The functions keep no state of their own; what
 * they share lies in the `transactions` and `ai_changes` tables. Lists of ids travel as one JSON
 * array that the SQL unpacks with `json_each`.
 */
#include "store/ai/ai_store.h"

#include "store/change_data.h"

namespace tarvel::store {

namespace {

using nlohmann::json;

// One bound parameter carries the whole list, so the SQL text is the same for two ids or two
// thousand. An empty list becomes `[]`, which `json_each` turns into no rows.
std::string ids_json(const std::vector<std::string>& ids) { return json(ids).dump(); }

// Reads six neighbouring columns starting at `first`, by position alone: a query that uses this
// must select id, account, date, amount, payee and description in that order.
TextRow read_text(const Statement& row, int first) {
  return TextRow{row.text(first),        row.text(first + 1), row.text(first + 2),
                 row.integer(first + 3), row.text(first + 4), row.text(first + 5)};
}

}  // namespace

std::vector<TextRow> uncategorised_among(Db& db, const std::string& budget_id,
                                         const std::vector<std::string>& ids,
                                         const std::string& kind) {
  // `j.key` is the position in the JSON array, which is what keeps the caller's order; an id given
  // twice comes back twice. The NOT EXISTS looks at no status, so a transaction whose proposal of
  // this kind was rejected is left out just like one whose proposal still waits.
  auto stmt = db.prepare(
      "SELECT t.id, t.account_id, t.date, t.amount, t.payee, t.description "
      "FROM json_each(?1) AS j JOIN transactions t ON t.id = j.value "
      "WHERE t.budget_id = ?2 AND t.category_id IS NULL AND t.transfer_id IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM ai_changes c WHERE c.target = 'transaction' "
      "AND c.target_id = t.id AND c.kind = ?3) ORDER BY j.key");
  stmt.bind(1, ids_json(ids)).bind(2, budget_id).bind(3, kind);
  std::vector<TextRow> out;
  while (stmt.step()) out.push_back(read_text(stmt, 0));
  return out;
}

std::vector<CategorisedRow> categorised_history(Db& db, const std::string& budget_id) {
  // An AI category counts only through an approved `categorise` change: one whose change is merely
  // `applied` stays out until its status becomes `approved`. Ordering by rowid within a date gives
  // rows of the same day a fixed order.
  auto stmt = db.prepare(
      "SELECT t.id, t.account_id, t.date, t.amount, t.payee, t.description, t.category_id "
      "FROM transactions t WHERE t.budget_id = ?1 AND t.category_id IS NOT NULL "
      "AND t.transfer_id IS NULL AND (t.cat_source IN ('user', 'rule', 'plan') OR "
      "(t.cat_source = 'ai' AND EXISTS (SELECT 1 FROM ai_changes c WHERE c.target = "
      "'transaction' AND c.target_id = t.id AND c.kind = 'categorise' AND c.status = "
      "'approved'))) ORDER BY t.date, t.rowid");
  stmt.bind(1, budget_id);
  std::vector<CategorisedRow> out;
  while (stmt.step()) out.push_back({read_text(stmt, 0), stmt.text(6)});
  return out;
}

std::vector<CategoryRow> choosable_categories(Db& db, const std::string& budget_id) {
  // The LEFT JOIN keeps categories that have no group, and COALESCE gives those an empty group
  // name. The last column is a comparison, read below as 0 or 1.
  auto stmt = db.prepare(
      "SELECT c.id, c.name, COALESCE(g.name, ''), c.kind = 'income' FROM categories c "
      "LEFT JOIN category_groups g ON g.id = c.group_id "
      "WHERE c.budget_id = ? AND c.archived = 0 ORDER BY c.position, c.rowid");
  stmt.bind(1, budget_id);
  std::vector<CategoryRow> out;
  while (stmt.step()) {
    out.push_back({stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3) != 0});
  }
  return out;
}

std::optional<CategoryFields> category_fields(Db& db, const std::string& budget_id,
                                              const std::string& transaction_id) {
  auto stmt = db.prepare(
      "SELECT category_id, cat_source, cat_confidence, review FROM transactions "
      "WHERE id = ? AND budget_id = ?");
  stmt.bind(1, transaction_id).bind(2, budget_id);
  // An id that is unknown and one that belongs to another budget give the same answer, nullopt.
  if (!stmt.step()) return std::nullopt;
  CategoryFields f;
  f.category_id = stmt.optional_text(0);
  f.cat_source = stmt.text(1);
  // A stored NULL leaves the optional empty, so "no confidence recorded" stays distinct from a
  // confidence of 0.
  if (!stmt.is_null(2)) f.cat_confidence = stmt.real(2);
  f.review = stmt.text(3);
  return f;
}

std::map<std::string, CategoryFields> category_fields_of(Db& db, const std::string& budget_id,
                                                         const std::vector<std::string>& ids) {
  // Ids that are not found in the budget have no entry, so look them up with `find`: `operator[]`
  // on the result would make up a blank one. Repeated ids do no harm, as IN yields a matching row
  // once.
  std::map<std::string, CategoryFields> out;
  if (ids.empty()) return out;
  // Found by their ids; the budget is only checked (`+`), not walked.
  auto stmt = db.prepare(
      "SELECT t.id, t.category_id, t.cat_source, t.cat_confidence, t.review FROM transactions t "
      "WHERE t.id IN (SELECT value FROM json_each(?1)) AND +t.budget_id = ?2");
  stmt.bind(1, ids_json(ids)).bind(2, budget_id);
  while (stmt.step()) {
    CategoryFields& f = out[stmt.text(0)];
    f.category_id = stmt.optional_text(1);
    f.cat_source = stmt.text(2);
    if (!stmt.is_null(3)) f.cat_confidence = stmt.real(3);
    f.review = stmt.text(4);
  }
  return out;
}

// Goes through the batch form, so one row and many are written by the same SQL.
void set_category_fields(Db& db, const std::string& transaction_id, const CategoryFields& f) {
  set_category_fields_many(db, {{transaction_id, f}});
}

void set_category_fields_many(Db& db,
                              const std::vector<std::pair<std::string, CategoryFields>>& rows) {
  if (rows.empty()) return;
  // The four fields are overwritten together, so a caller changing one of them passes the others
  // as they were read. The row is matched on its id alone.
  auto stmt = db.prepare(
      "UPDATE transactions SET category_id = ?, cat_source = ?, cat_confidence = ?, review = ? "
      "WHERE id = ?");
  for (const auto& [id, f] : rows) {
    // SQLite takes new bindings on a statement that has run only after a reset.
    stmt.reset();
    stmt.bind(1, f.category_id).bind(2, f.cat_source);
    if (f.cat_confidence) {
      stmt.bind(3, *f.cat_confidence);
    } else {
      // NULL is bound outright because SQLite keeps earlier bindings across a reset: after a row
      // with 0.9, a row without a confidence would otherwise be stored with 0.9 too.
      stmt.bind(3, nullptr);
    }
    stmt.bind(4, f.review).bind(5, id).run();
  }
}

// Absent values are written as JSON null, so the four keys are there in each object.
// `category_fields_from` reads this shape back to equal fields.
json category_fields_json(const CategoryFields& f) {
  return {{"category_id", f.category_id ? json(*f.category_id) : json(nullptr)},
          {"cat_source", f.cat_source},
          {"cat_confidence", f.cat_confidence ? json(*f.cat_confidence) : json(nullptr)},
          {"review", f.review}};
}

// Lenient about what is missing: anything but an object gives blank fields, and a category or
// confidence that is null or of another type is left unset. `cat_source` and `review` fall back to
// an empty string only when their key is absent; nlohmann throws if the key holds something other
// than a string.
CategoryFields category_fields_from(const json& j) {
  CategoryFields f;
  if (!j.is_object()) return f;
  if (j.contains("category_id") && j["category_id"].is_string()) {
    f.category_id = j["category_id"].get<std::string>();
  }
  f.cat_source = j.value("cat_source", "");
  if (j.contains("cat_confidence") && j["cat_confidence"].is_number()) {
    f.cat_confidence = j["cat_confidence"].get<double>();
  }
  f.review = j.value("review", "");
  return f;
}

// Stores the mark as given without consulting the log; `refresh_review_mark` is the one that
// derives it.
void set_review_mark(Db& db, const std::string& transaction_id, const std::string& review) {
  db.prepare("UPDATE transactions SET review = ? WHERE id = ?")
      .bind(1, review)
      .bind(2, transaction_id)
      .run();
}

// The CASE sees the mark as it was before this update. With a `categorise` proposal from 10:00 and
// an `unexpected` one from 11:00 the mark is `categorise`; once the first is answered it becomes
// `unexpected`; once both are, it clears, because the old mark was not `category`. A mark of
// `category` therefore survives here but is never created here.
void refresh_review_mark(Db& db, const std::string& budget_id, const std::string& transaction_id) {
  // The proposals about one transaction are found by what they are about (`+` keeps the
  // budget's index of every proposal, which walks all of them, from being chosen).
  db.prepare(
        "UPDATE transactions SET review = COALESCE((SELECT c.kind FROM ai_changes c WHERE "
        "+c.budget_id = ?1 AND c.target = 'transaction' AND c.target_id = ?2 AND +c.status = "
        "'proposed' ORDER BY c.at, c.rowid LIMIT 1), CASE WHEN review = 'category' AND "
        "category_id IS NULL AND transfer_id IS NULL THEN 'category' ELSE '' END) "
        "WHERE id = ?2 AND budget_id = ?1")
      .bind(1, budget_id)
      .bind(2, transaction_id)
      .run();
}

namespace {
// `review <> ''` said outright lets the small index of the waiting transactions serve.
constexpr const char* kNeedsCategoryWhere =
    "budget_id = ? AND review <> '' AND review = 'category' AND category_id IS NULL "
    "AND transfer_id IS NULL";
}  // namespace

std::vector<TransactionRecord> needing_category(Db& db, const std::string& budget_id,
                                                std::int64_t limit) {
  // The clause tests the category and transfer columns as well as the mark, so a transaction
  // settled since is not listed even if its mark has yet to be refreshed.
  WhereClause where{kNeedsCategoryWhere, {budget_id}};
  return transaction_page(db, where, limit, 0);
}

std::int64_t review_waiting_count(Db& db, const std::string& budget_id) {
  // Three waiting proposals and two transactions marked `category` give 5. The condition of
  // `kNeedsCategoryWhere` is spelled out again because both halves share the numbered parameter
  // `?1`; change the two together, or the count and the list will disagree.
  auto stmt = db.prepare(
      std::string("SELECT (SELECT COUNT(*) FROM ai_changes WHERE budget_id = ?1 AND status = "
                  "'proposed') + (SELECT COUNT(*) FROM transactions WHERE ") +
      "budget_id = ?1 AND review <> '' AND review = 'category' AND category_id IS NULL "
      "AND transfer_id IS NULL)");
  stmt.bind(1, budget_id);
  // A SELECT of two added counts yields exactly one row, so the result of the step needs no test.
  stmt.step();
  return stmt.integer(0);
}

std::vector<TransactionRecord> transactions_with_ids(Db& db, const std::string& budget_id,
                                                     const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  // Found by their ids; the budget is only checked (`+`), not walked in date order.
  WhereClause where{"+budget_id = ? AND id IN (SELECT value FROM json_each(?))",
                    {budget_id, ids_json(ids)}};
  // An id matches at most one transaction, so a limit of the list's length cuts nothing off. The
  // order of `ids` is not passed on.
  return transaction_page(db, where, static_cast<std::int64_t>(ids.size()), 0);
}

// Replaces the whole `data` value, so the caller passes everything that should remain in it, not
// just the part that changed.
void set_change_data(Db& db, const std::string& budget_id, const std::string& change_id,
                     const std::string& kind, const json& data) {
  db.prepare("UPDATE ai_changes SET data = ? WHERE id = ? AND budget_id = ?")
      .bind(1, stored_change_data(kind, data).dump())
      .bind(2, change_id)
      .bind(3, budget_id)
      .run();
}

bool later_change_stands(Db& db, const std::string& budget_id, const std::string& change_id) {
  // "Later" goes by rowid, not by the `at` time. If this change is row 7 and row 9 has the same
  // kind and target, the answer is true while row 9 is applied or approved and false once it is
  // undone. Changes with an empty `target_id` are kept from matching one another, and an unknown
  // change id gives false.
  auto stmt = db.prepare(
      "SELECT 1 FROM ai_changes c JOIN ai_changes me ON me.id = ?1 AND me.budget_id = ?2 "
      "WHERE c.budget_id = ?2 AND c.target = me.target AND c.target_id = me.target_id "
      "AND me.target_id <> '' AND c.kind = me.kind AND c.rowid > me.rowid "
      "AND c.status IN ('applied', 'approved') LIMIT 1");
  stmt.bind(1, change_id).bind(2, budget_id);
  return stmt.step();
}

std::set<std::string> later_changes_standing(Db& db, const std::string& budget_id,
                                             const std::vector<std::string>& change_ids) {
  // Holds only the ids for which a later change stands; an id missing from it may equally be
  // unknown or belong to another budget.
  std::set<std::string> out;
  if (change_ids.empty()) return out;
  // By the changes' ids and their targets' index; the budget is only checked (`+`).
  auto stmt = db.prepare(
      "SELECT me.id FROM ai_changes me WHERE me.id IN (SELECT value FROM json_each(?1)) "
      "AND +me.budget_id = ?2 AND me.target_id <> '' AND EXISTS (SELECT 1 FROM ai_changes c "
      "WHERE +c.budget_id = ?2 AND c.target = me.target AND c.target_id = me.target_id "
      "AND c.kind = me.kind AND c.rowid > me.rowid AND c.status IN ('applied', 'approved'))");
  stmt.bind(1, ids_json(change_ids)).bind(2, budget_id);
  while (stmt.step()) out.insert(stmt.text(0));
  return out;
}

void reject_waiting_about(Db& db, const std::string& budget_id, const std::string& transaction_id,
                          const std::string& kind) {
  // An empty `kind` switches the last condition off, so proposals of all kinds are turned down.
  // Only the log is written: the transaction's review mark stays until `refresh_review_mark` runs.
  db.prepare(
        "UPDATE ai_changes SET status = 'rejected' WHERE budget_id = ?1 AND target = "
        "'transaction' AND target_id = ?2 AND status = 'proposed' AND (?3 = '' OR kind = ?3)")
      .bind(1, budget_id)
      .bind(2, transaction_id)
      .bind(3, kind)
      .run();
}

void reject_unexpected_below(Db& db, const std::string& budget_id, std::int64_t threshold) {
  // Spending is stored as a negative amount, hence the minus sign. With a threshold of 5000, a
  // payment of -4200 is turned down (4200 < 5000), while one of exactly -5000 keeps waiting.
  db.prepare(
        "UPDATE ai_changes SET status = 'rejected' WHERE budget_id = ?1 AND kind = 'unexpected' "
        "AND status = 'proposed' AND target = 'transaction' AND target_id IN (SELECT id FROM "
        "transactions WHERE budget_id = ?1 AND -amount < ?2)")
      .bind(1, budget_id)
      .bind(2, threshold)
      .run();
}

namespace {
// Meant to be embedded in a larger statement: its `?1` must be the budget id there too.
constexpr const char* kSettled =
    "SELECT t.id FROM transactions t WHERE t.budget_id = ?1 AND (t.category_id IS NOT NULL OR "
    "t.transfer_id IS NOT NULL)";
}

namespace {

// Turns down the categorise proposals waiting about these transactions, saying they were
// settled, and lets the transactions' review marks follow.
std::int64_t withdraw_about(Db& db, const std::string& budget_id,
                            const std::vector<std::string>& targets) {
  if (targets.empty()) return 0;
  // The `withdrawn` key is more than a message: `restore_withdrawn_proposal` uses it to tell these
  // rejections from others. Proposals of other kinds about the same transactions keep waiting.
  db.prepare(
        "UPDATE ai_changes SET status = 'rejected', data = json_set(data, '$.withdrawn', "
        "'The transaction was settled before this was answered.') WHERE +budget_id = ?1 AND "
        "+status = 'proposed' AND kind = 'categorise' AND target = 'transaction' AND target_id "
        "IN (SELECT value FROM json_each(?2))")
      .bind(1, budget_id)
      .bind(2, ids_json(targets))
      .run();
  // Read before the loop, since each refresh runs an UPDATE of its own and would replace the
  // count. It counts proposals, so two about one transaction add 2.
  const std::int64_t withdrawn = db.changes();
  for (const auto& id : targets) refresh_review_mark(db, budget_id, id);
  return withdrawn;
}

}  // namespace

std::int64_t withdraw_settled_proposals(Db& db, const std::string& budget_id) {
  // The ids are gathered in full and the reading statement is gone before `withdraw_about` updates
  // the same table.
  std::vector<std::string> targets;
  {
    auto stmt = db.prepare(
        std::string("SELECT DISTINCT target_id FROM ai_changes WHERE budget_id = ?1 AND status = "
                    "'proposed' AND kind = 'categorise' AND target = 'transaction' AND "
                    "target_id IN (") +
        kSettled + ")");
    stmt.bind(1, budget_id);
    while (stmt.step()) targets.push_back(stmt.text(0));
  }
  return withdraw_about(db, budget_id, targets);
}

std::int64_t withdraw_settled_proposals_about(Db& db, const std::string& budget_id,
                                              const std::vector<std::string>& transaction_ids) {
  if (transaction_ids.empty()) return 0;
  std::vector<std::string> targets;
  {
    // Each transaction's proposals are found by the log's index of what they are about.
    auto stmt = db.prepare(
        "SELECT DISTINCT c.target_id FROM json_each(?2) AS j JOIN ai_changes c ON "
        "c.target = 'transaction' AND c.target_id = j.value JOIN transactions t ON "
        "t.id = c.target_id WHERE +c.budget_id = ?1 AND +c.status = 'proposed' AND "
        "c.kind = 'categorise' AND t.budget_id = ?1 AND (t.category_id IS NOT NULL OR "
        "t.transfer_id IS NOT NULL)");
    stmt.bind(1, budget_id).bind(2, ids_json(transaction_ids));
    while (stmt.step()) targets.push_back(stmt.text(0));
  }
  return withdraw_about(db, budget_id, targets);
}

bool restore_withdrawn_proposal(Db& db, const std::string& budget_id,
                                const std::string& transaction_id) {
  // Only rejections carrying `withdrawn` come back, so one made without that key stays rejected.
  // Removing the key returns `data` to its waiting form, and the EXISTS keeps proposals withdrawn
  // while the transaction has a category or is a transfer.
  db.prepare(
        "UPDATE ai_changes SET status = 'proposed', data = json_remove(data, '$.withdrawn') "
        "WHERE budget_id = ?1 AND target = 'transaction' AND target_id = ?2 "
        "AND kind = 'categorise' AND status = 'rejected' "
        "AND json_extract(data, '$.withdrawn') IS NOT NULL AND EXISTS (SELECT 1 FROM "
        "transactions t WHERE t.id = ?2 AND t.category_id IS NULL AND t.transfer_id IS NULL)")
      .bind(1, budget_id)
      .bind(2, transaction_id)
      .run();
  // Nothing was put back, so the review mark has no reason to change.
  if (db.changes() == 0) return false;
  refresh_review_mark(db, budget_id, transaction_id);
  return true;
}

}  // namespace tarvel::store
