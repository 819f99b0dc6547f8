// The SQL of a budget's categories and category groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel {

struct CategoryRecord {
  std::string id;
  std::string name;
  std::optional<std::string> group_id;
  std::string kind = "expense";  // "expense" or "income"
  bool archived = false;
  bool flexible = false;
  bool is_protected = false;
  std::int64_t priority = 100;
};

struct GroupRecord {
  std::string id;
  std::string name;
};

// In the budget's own order (position, then the order they were made).
std::vector<CategoryRecord> load_categories(Db& db, const std::string& budget_id);
std::vector<GroupRecord> load_groups(Db& db, const std::string& budget_id);

std::optional<CategoryRecord> find_category(Db& db, const std::string& budget_id,
                                            const std::string& category_id);
bool category_exists(Db& db, const std::string& budget_id, const std::string& category_id);
bool group_exists(Db& db, const std::string& budget_id, const std::string& group_id);

// Adds the category (its id set by the caller) after the budget's last one.
void insert_category(Db& db, const std::string& budget_id, const CategoryRecord& category);
// Writes every field of an existing category of the budget.
void update_category(Db& db, const std::string& budget_id, const CategoryRecord& category);
bool category_has_transactions(Db& db, const std::string& category_id);
// Deletes the category; its month amounts go with it, planned items keep no category.
void delete_category(Db& db, const std::string& budget_id, const std::string& category_id);

void insert_group(Db& db, const std::string& budget_id, const GroupRecord& group);
void update_group_name(Db& db, const std::string& budget_id, const std::string& group_id,
                       const std::string& name);

}  // namespace tarvel
