/*
 * Reads and writes a budget's categories and groups through prepared statements on the Db handed
 * in, keeping no state between calls. Except for the check for transactions, which goes by
 * category id alone, the queries also name the budget, so an id from another budget finds or
 * changes nothing. Both category readers share one column list and one row reader. Display order
 * comes from a position given at insertion, which the update functions here leave alone.
 */
#include "store/ledger/categories_store.h"

namespace tarvel {

namespace {

// The order matters: read_category takes these columns by index, 0 to 7. A column added in the
// middle shifts each later index there.
constexpr const char* kCategoryColumns =
    "id, name, group_id, kind, archived, flexible, protected, priority";

CategoryRecord read_category(const Statement& row) {
  CategoryRecord c;
  c.id = row.text(0);
  c.name = row.text(1);
  c.group_id = row.optional_text(2);
  c.kind = row.text(3);
  c.archived = row.integer(4) != 0;
  c.flexible = row.integer(5) != 0;
  c.is_protected = row.integer(6) != 0;
  c.priority = row.integer(7);
  return c;
}

}  // namespace

std::vector<CategoryRecord> load_categories(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kCategoryColumns +
                         " FROM categories WHERE budget_id = ? ORDER BY position, rowid");
  stmt.bind(1, budget_id);
  std::vector<CategoryRecord> list;
  while (stmt.step()) list.push_back(read_category(stmt));
  return list;
}

std::vector<GroupRecord> load_groups(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT id, name FROM category_groups WHERE budget_id = ? ORDER BY position, rowid");
  stmt.bind(1, budget_id);
  std::vector<GroupRecord> list;
  while (stmt.step()) list.push_back({stmt.text(0), stmt.text(1)});
  return list;
}

std::optional<CategoryRecord> find_category(Db& db, const std::string& budget_id,
                                            const std::string& category_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kCategoryColumns +
                         " FROM categories WHERE id = ? AND budget_id = ?");
  stmt.bind(1, category_id).bind(2, budget_id);
  // A category that exists but belongs to another budget also ends here, as nullopt.
  if (!stmt.step()) return std::nullopt;
  return read_category(stmt);
}

bool category_exists(Db& db, const std::string& budget_id, const std::string& category_id) {
  auto stmt = db.prepare("SELECT 1 FROM categories WHERE id = ? AND budget_id = ?");
  stmt.bind(1, category_id).bind(2, budget_id);
  return stmt.step();
}

bool group_exists(Db& db, const std::string& budget_id, const std::string& group_id) {
  auto stmt = db.prepare("SELECT 1 FROM category_groups WHERE id = ? AND budget_id = ?");
  stmt.bind(1, group_id).bind(2, budget_id);
  return stmt.step();
}

// The position is one past the budget's highest, worked out inside the INSERT. With positions 0, 1
// and 4 the new category gets 5; with no categories MAX is NULL, COALESCE makes it -1, and the
// first gets 0. That subquery is why budget_id is bound twice, at 2 and 10.
void insert_category(Db& db, const std::string& budget_id, const CategoryRecord& c) {
  db.prepare(
        "INSERT INTO categories (id, budget_id, group_id, name, kind, archived, flexible, "
        "protected, priority, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "(SELECT COALESCE(MAX(position), -1) + 1 FROM categories WHERE budget_id = ?))")
      .bind(1, c.id)
      .bind(2, budget_id)
      .bind(3, c.group_id)
      .bind(4, c.name)
      .bind(5, c.kind)
      .bind(6, c.archived)
      .bind(7, c.flexible)
      .bind(8, c.is_protected)
      .bind(9, c.priority)
      .bind(10, budget_id)
      .run();
}

// Overwrites all these columns from the record, so start from one that find_category or
// load_categories returned: a freshly made record would put back defaults such as priority 100.
void update_category(Db& db, const std::string& budget_id, const CategoryRecord& c) {
  db.prepare(
        "UPDATE categories SET name = ?, group_id = ?, kind = ?, archived = ?, flexible = ?, "
        "protected = ?, priority = ? WHERE id = ? AND budget_id = ?")
      .bind(1, c.name)
      .bind(2, c.group_id)
      .bind(3, c.kind)
      .bind(4, c.archived)
      .bind(5, c.flexible)
      .bind(6, c.is_protected)
      .bind(7, c.priority)
      .bind(8, c.id)
      .bind(9, budget_id)
      .run();
}

bool category_has_transactions(Db& db, const std::string& category_id) {
  // LIMIT 1 ends the search at the first match, as only the existence of a transaction matters.
  auto stmt = db.prepare("SELECT 1 FROM transactions WHERE category_id = ? LIMIT 1");
  stmt.bind(1, category_id);
  return stmt.step();
}

void delete_category(Db& db, const std::string& budget_id, const std::string& category_id) {
  db.prepare("DELETE FROM categories WHERE id = ? AND budget_id = ?")
      .bind(1, category_id)
      .bind(2, budget_id)
      .run();
}

void insert_group(Db& db, const std::string& budget_id, const GroupRecord& group) {
  // Groups are numbered apart from categories, by the same rule: one past the budget's highest
  // position, starting at 0.
  db.prepare(
        "INSERT INTO category_groups (id, budget_id, name, position) VALUES (?, ?, ?, "
        "(SELECT COALESCE(MAX(position), -1) + 1 FROM category_groups WHERE budget_id = ?))")
      .bind(1, group.id)
      .bind(2, budget_id)
      .bind(3, group.name)
      .bind(4, budget_id)
      .run();
}

void update_group_name(Db& db, const std::string& budget_id, const std::string& group_id,
                       const std::string& name) {
  db.prepare("UPDATE category_groups SET name = ? WHERE id = ? AND budget_id = ?")
      .bind(1, name)
      .bind(2, group_id)
      .bind(3, budget_id)
      .run();
}

}  // namespace tarvel
