/*
 * Stores the rules that put transactions into categories and walks through the transactions they
 * may take. Whether a rule's text and op fit a payee or description is not tested here;
 * rule_candidates narrows only by account, amount and who chose the category. A caller takes a
 * batch, writes its matches with set_rule_category, adds them up with add_rule_hits and goes on
 * from the last row seen. Transactions set by a rule remain candidates, so the walk advances by
 * that key and not by rows dropping out.
 */
#include "store/ai/rules_store.h"

namespace tarvel::store {

namespace {

// The order is shared by read_rule's column numbers and insert_rule's binds; a change here has to
// be made in both.
constexpr const char* kRuleColumns =
    "id, budget_id, text, op, amount_min, amount_max, account_id, category_id, source, hits, "
    "created_at, updated_at";

// Null means no bound, while 0 is a real one, so the two must not be read alike.
std::optional<std::int64_t> optional_integer(const Statement& s, int column) {
  if (s.is_null(column)) return std::nullopt;
  return s.integer(column);
}

RuleRow read_rule(const Statement& s) {
  // Filled by position, so the values must follow the order in which RuleRow declares its fields.
  return RuleRow{s.text(0),
                 s.text(1),
                 s.text(2),
                 s.text(3),
                 optional_integer(s, 4),
                 optional_integer(s, 5),
                 s.optional_text(6),
                 s.optional_text(7),
                 s.text(8),
                 s.integer(9),
                 s.text(10),
                 s.text(11)};
}

DbValue value_of(const std::optional<std::int64_t>& v) {
  return v ? DbValue(*v) : DbValue(nullptr);
}

}  // namespace

std::vector<RuleRow> rules_of(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kRuleColumns +
                         " FROM rules WHERE budget_id = ? ORDER BY created_at, rowid");
  stmt.bind(1, budget_id);
  std::vector<RuleRow> out;
  while (stmt.step()) out.push_back(read_rule(stmt));
  return out;
}

// The budget is part of the condition, so the id of another budget's rule answers nothing.
std::optional<RuleRow> find_rule(Db& db, const std::string& budget_id, const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kRuleColumns +
                         " FROM rules WHERE id = ? AND budget_id = ?");
  stmt.bind(1, id).bind(2, budget_id);
  if (!stmt.step()) return std::nullopt;
  return read_rule(stmt);
}

std::int64_t rule_count(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM rules WHERE budget_id = ?");
  stmt.bind(1, budget_id);
  // COUNT gives one row even for a budget without rules, so the result of step needs no check.
  stmt.step();
  return stmt.integer(0);
}

void insert_rule(Db& db, const RuleRow& r) {
  db.prepare(std::string("INSERT INTO rules (") + kRuleColumns +
             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, r.id)
      .bind(2, r.budget_id)
      .bind(3, r.text)
      .bind(4, r.op)
      .bind(5, value_of(r.amount_min))
      .bind(6, value_of(r.amount_max))
      .bind(7, r.account_id)
      .bind(8, r.category_id)
      .bind(9, r.source)
      .bind(10, r.hits)
      .bind(11, r.created_at)
      .bind(12, r.updated_at)
      .run();
}

// Finds the rule by id alone, so the caller must already know that it belongs to the budget, for
// instance through find_rule. Source, hits and created_at keep their values.
void update_rule(Db& db, const RuleRow& r) {
  db.prepare(
        "UPDATE rules SET text = ?, op = ?, amount_min = ?, amount_max = ?, account_id = ?, "
        "category_id = ?, updated_at = ? WHERE id = ?")
      .bind(1, r.text)
      .bind(2, r.op)
      .bind(3, value_of(r.amount_min))
      .bind(4, value_of(r.amount_max))
      .bind(5, r.account_id)
      .bind(6, r.category_id)
      .bind(7, r.updated_at)
      .bind(8, r.id)
      .run();
}

void delete_rule(Db& db, const std::string& id) {
  db.prepare("DELETE FROM rules WHERE id = ?").bind(1, id).run();
}

void add_rule_hits(Db& db, const std::string& id, std::int64_t hits) {
  // The sum is made in the statement, so no count read earlier can overwrite hits added since.
  db.prepare("UPDATE rules SET hits = hits + ? WHERE id = ?").bind(1, hits).bind(2, id).run();
}

// The text must be equal as stored; if several learned rules share it, the oldest is answered.
std::optional<std::string> learned_rule_with_text(Db& db, const std::string& budget_id,
                                                  const std::string& text) {
  auto stmt = db.prepare(
      "SELECT id FROM rules WHERE budget_id = ? AND source = 'learned' AND text = ? "
      "ORDER BY created_at, rowid LIMIT 1");
  stmt.bind(1, budget_id).bind(2, text);
  if (!stmt.step()) return std::nullopt;
  return stmt.text(0);
}

std::vector<RuleCandidate> rule_candidates(Db& db, const std::string& budget_id,
                                           const RuleBounds& bounds, const CandidateKey& after,
                                           std::int64_t limit) {
  // The bounds' type is said outright for PostgreSQL, which cannot tell it from `IS NULL`. The
  // walk goes on from the last one seen: a range of the budget's dates, so the index by budget
  // and date serves it and each batch costs its own rows, not the rows before it.
  auto stmt = db.prepare(
      "SELECT id, account_id, amount, payee, description, category_id, cat_source, "
      "cat_confidence, review, date, rowid FROM transactions WHERE budget_id = ?1 "
      "AND date >= ?5 AND (date > ?5 OR rowid > ?6) "
      "AND cat_source <> 'user' AND transfer_id IS NULL "
      "AND (?2 IS NULL OR account_id = ?2) AND (CAST(?3 AS BIGINT) IS NULL OR amount >= ?3) "
      "AND (CAST(?4 AS BIGINT) IS NULL OR amount <= ?4) ORDER BY date, rowid LIMIT ?7");
  // With the last row seen on the 5th at rowid 12, rowid 13 of the 5th and rowid 3 of the 6th
  // follow, while rowid 9 of the 5th does not come again. The starting key, "" and 0, lies before
  // every dated row. A null bound switches its condition off, and both amount bounds are
  // inclusive.
  stmt.bind(1, budget_id).bind(2, bounds.account_id).bind(3, value_of(bounds.amount_min));
  stmt.bind(4, value_of(bounds.amount_max)).bind(5, after.date).bind(6, after.rowid);
  stmt.bind(7, limit);
  std::vector<RuleCandidate> out;
  while (stmt.step()) {
    RuleCandidate c;
    c.id = stmt.text(0);
    c.account_id = stmt.text(1);
    c.amount = stmt.integer(2);
    c.payee = stmt.text(3);
    c.description = stmt.text(4);
    // Date and rowid come last in the select; the caller needs both from the batch's final row to
    // build the next CandidateKey.
    c.date = stmt.text(9);
    c.rowid = stmt.integer(10);
    c.fields.category_id = stmt.optional_text(5);
    c.fields.cat_source = stmt.text(6);
    // A null confidence is skipped, since reading it as 0 would look like a real score.
    if (!stmt.is_null(7)) c.fields.cat_confidence = stmt.real(7);
    c.fields.review = stmt.text(8);
    out.push_back(std::move(c));
  }
  return out;
}

// Marking the source as 'rule' and not 'user' leaves the transaction open to later rules. The old
// confidence is cleared because it belonged to the previous choice.
void set_rule_category(Db& db, const std::string& transaction_id, const std::string& category_id) {
  db.prepare(
        "UPDATE transactions SET category_id = ?, cat_source = 'rule', cat_confidence = NULL "
        "WHERE id = ?")
      .bind(1, category_id)
      .bind(2, transaction_id)
      .run();
}

}  // namespace tarvel::store
