#include "store/migrations.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvel {
namespace {

std::string temp_db(const char* name) {
  auto path = (std::filesystem::temp_directory_path() / name).string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  return path;
}

TEST(MigrationsTest, AFreshDatabaseReachesTheLatestSchemaAndStaysThere) {
  std::string path = temp_db("tarvel-migrations-fresh.sqlite");
  {
    Db db(path);
    migrate(db);
    EXPECT_EQ(schema_version(db), latest_schema_version());
    auto tables = db.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('users', "
        "'sessions', 'budgets', 'members', 'accounts', 'categories', 'category_groups', "
        "'transactions', 'planned_items', 'ai_changes', 'jobs')");
    tables.step();
    EXPECT_EQ(tables.integer(0), 11);
  }
  Db again(path);
  migrate(again);  // a second start applies nothing twice
  EXPECT_EQ(schema_version(again), latest_schema_version());
}

TEST(MigrationsTest, ADatabaseFromANewerProgramIsRefused) {
  std::string path = temp_db("tarvel-migrations-newer.sqlite");
  Db db(path);
  db.exec_fixed("PRAGMA user_version = 999");
  EXPECT_THROW(migrate(db), DbError);
}

}  // namespace
}  // namespace tarvel
