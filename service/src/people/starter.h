// The starter set of UK household category groups and categories.
#pragma once

#include "store/db.h"

namespace tarvel {

struct StarterCategory {
  const char* name;
  const char* kind;  // "expense" or "income"
  bool flexible;
  bool is_protected;
  int priority;
};

struct StarterGroup {
  const char* name;
  std::vector<StarterCategory> categories;
};

const std::vector<StarterGroup>& starter_groups();

// Adds the starter groups and categories to a budget. Call inside a transaction.
void add_starter_categories(Db& db, const std::string& budget_id);

}  // namespace tarvel
