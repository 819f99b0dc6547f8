#include "people/starter.h"

#include "base/crypto.h"

namespace tarvel {

const std::vector<StarterGroup>& starter_groups() {
  // Fixed bills are protected: nothing is taken from them to cover overspending. Everyday
  // spending is flexible, the most optional first (lower priority is used first).
  static const std::vector<StarterGroup> groups = {
      {"Income",
       {{"Salary", "income", false, false, 100}, {"Other income", "income", false, false, 100}}},
      {"Home",
       {{"Rent or mortgage", "expense", false, true, 300},
        {"Council tax", "expense", false, true, 300},
        {"Home insurance", "expense", false, true, 300},
        {"Repairs and upkeep", "expense", true, false, 200}}},
      {"Bills",
       {{"Energy", "expense", false, true, 300},
        {"Water", "expense", false, true, 300},
        {"Broadband and phone", "expense", false, false, 300},
        {"TV licence", "expense", false, true, 300},
        {"Subscriptions", "expense", true, false, 100}}},
      {"Everyday",
       {{"Groceries", "expense", true, false, 200},
        {"Eating out", "expense", true, false, 40},
        {"Transport", "expense", false, false, 200},
        {"Fuel", "expense", true, false, 200},
        {"Clothes", "expense", true, false, 100},
        {"Health and beauty", "expense", true, false, 100}}},
      {"Family and fun",
       {{"Children", "expense", false, false, 200},
        {"Pets", "expense", false, false, 200},
        {"Entertainment", "expense", true, false, 40},
        {"Holidays", "expense", true, false, 40},
        {"Gifts", "expense", true, false, 100}}},
      {"Savings and debt",
       {{"Savings", "expense", true, false, 300},
        {"Loan and card payments", "expense", false, true, 300}}},
  };
  return groups;
}

void add_starter_categories(Db& db, const std::string& budget_id) {
  auto add_group =
      db.prepare("INSERT INTO category_groups (id, budget_id, name, position) VALUES (?, ?, ?, ?)");
  auto add_category = db.prepare(
      "INSERT INTO categories (id, budget_id, group_id, name, kind, flexible, protected, "
      "priority, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  int group_position = 0, category_position = 0;
  for (const auto& group : starter_groups()) {
    std::string group_id = new_id("g");
    add_group.bind(1, group_id).bind(2, budget_id).bind(3, group.name).bind(4, group_position++);
    add_group.run();
    add_group.reset();
    for (const auto& c : group.categories) {
      add_category.bind(1, new_id("c"))
          .bind(2, budget_id)
          .bind(3, group_id)
          .bind(4, c.name)
          .bind(5, c.kind)
          .bind(6, c.flexible)
          .bind(7, c.is_protected)
          .bind(8, c.priority)
          .bind(9, category_position++);
      add_category.run();
      add_category.reset();
    }
  }
}

}  // namespace tarvel
