#include "store/budget_file/budget_rows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "store/migrations.h"

namespace tarvel::store {
namespace {

// A table or column added to the schema and not to the budget file would be left out of every
// file without a word: each must be carried, or named here with the reason it stays behind.
const std::set<std::string> kNotCarried = {
    "users",
    "members",            // people join a budget on its new service by invitation
    "sessions",           // sign-ins belong to one service
    "invitations",        // one-time links of one service
    "jobs",               // queued work is redone, not moved
    "account_totals",     // worked out from the transactions
    "transactions_text",  // the search index, rebuilt from the transactions
};
// A row's budget is the one its file is read into.
bool budget_of_row(const std::string& table, const std::string& column) {
  return column == "budget_id" || (table == "budgets" && column == "id");
}

std::vector<std::string> column_names(Db& db, const std::string& table) {
  std::vector<std::string> names;
  auto info = db.prepare("SELECT name FROM pragma_table_info(?1)");
  info.bind(1, table);
  while (info.step()) names.push_back(info.text(0));
  return names;
}

TEST(BudgetRowsTest, EveryTableAndColumnOfTheSchemaIsCarriedOrNamedAsLeftBehind) {
  const auto path =
      (std::filesystem::temp_directory_path() / "tarvel-budget-rows-schema.sqlite").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  {
    Db db(path);
    migrate(db);
    auto tables = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "AND name NOT LIKE 'transactions_text_%' AND name <> 'schema_version'");
    while (tables.step()) {
      const std::string name = tables.text(0);
      if (kNotCarried.count(name)) continue;
      const BudgetTable* carried = budget_table(name == "budgets" ? "budget" : name);
      ASSERT_NE(carried, nullptr) << "the budget file neither carries nor leaves out " << name;
      for (const auto& column : column_names(db, name)) {
        if (budget_of_row(name, column)) continue;
        EXPECT_GE(carried->column(column), 0)
            << "the budget file leaves out " << name << "." << column;
      }
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

}  // namespace
}  // namespace tarvel::store
