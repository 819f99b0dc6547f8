/*
 * Holds a fixed table of category groups and copies it into a budget's own rows. The table is
 * plain data shared by the whole process; each copy gets new ids and positions that follow the
 * table's order, so reordering the table changes the order new budgets start with. Budgets filled
 * earlier keep the rows they were given.
 */
#include "people/starter.h"

#include "base/crypto.h"
#include "store/people/budgets_store.h"

namespace tarvel {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Each category's values go by position: name, kind, flexible, protected, priority. "Eating out"
// is flexible at 40 and so is used before "Groceries" at 200.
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

// Looks for no existing categories, and the ids are new on each call, so call it once for a
// budget.
void add_starter_categories(Db& db, const std::string& budget_id) {
  // Group positions count from 0, and category positions run on across groups instead of
  // restarting: "Salary" is 0, "Other income" 1, and "Rent or mortgage", first in the second
  // group, is 2.
  int group_position = 0, category_position = 0;
  for (const auto& group : starter_groups()) {
    std::string group_id = new_id("g");
    // The group is added before its categories, which refer to it by group_id.
    store::add_starter_group(db, group_id, budget_id, group.name, group_position++);
    for (const auto& c : group.categories) {
      store::add_starter_category(db, {new_id("c"), budget_id, group_id, c.name, c.kind, c.flexible,
                                       c.is_protected, c.priority, category_position++});
    }
  }
}

}  // namespace tarvel
