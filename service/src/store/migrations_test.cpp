/*
 * Runs the schema steps against real SQLite files in the temporary directory and checks what they
 * leave behind. Each test clears a path with temp_db, opens a Db on it and calls migrate. The two
 * tests of stored data first stop at an older schema, put rows in under it and then migrate to the
 * newest, so the steps have to convert data that was already there. Results are read with plain
 * SQL or, for the change log, through find_change and count_changes.
 */
#include "store/migrations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "store/change_log.h"

namespace tarvel {
namespace {

// Must run before a Db opens the path: a file left by an earlier run would already hold a schema
// version and rows. The -wal and -shm companions go too, and removing a file that isn't there is
// no error.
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
    // The query lists eleven names, so one missing table gives 10; tables outside the list don't
    // count.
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

// The kept totals against the transactions themselves, per account: count and sum.
std::string kept_and_counted(Db& db) {
  // The LEFT JOIN keeps accounts that have no totals row, and COALESCE shows them as 0/0, the same
  // as a row of zeros. Ordering by id makes the text comparable with expected().
  auto q = db.prepare(
      "SELECT a.id, COALESCE(k.transaction_count, 0), COALESCE(k.amount_sum, 0), "
      "  (SELECT COUNT(*) FROM transactions t WHERE t.account_id = a.id), "
      "  (SELECT COALESCE(SUM(t.amount), 0) FROM transactions t WHERE t.account_id = a.id) "
      "FROM accounts a LEFT JOIN account_totals k ON k.account_id = a.id ORDER BY a.id");
  std::string out;
  while (q.step()) {
    out += q.text(0) + ": kept " + std::to_string(q.integer(1)) + "/" +
           std::to_string(q.integer(2)) + ", counted " + std::to_string(q.integer(3)) + "/" +
           std::to_string(q.integer(4)) + "\n";
  }
  return out;
}

// Writes the same figures on both sides, so a match shows the kept totals equal to the real ones.
// Accounts must be given in id order; {"a1", 2, -350} becomes "a1: kept 2/-350, counted 2/-350".
std::string expected(const std::vector<std::tuple<std::string, int, int>>& accounts) {
  std::string out;
  for (const auto& [id, n, sum] : accounts) {
    std::string figures = std::to_string(n) + "/" + std::to_string(sum);
    out += id + ": kept " + figures + ", counted " + figures + "\n";
  }
  return out;
}

TEST(MigrationsTest, AccountTotalsStartFromTheStoredTransactionsAndFollowEveryChange) {
  std::string path = temp_db("tarvel-migrations-totals.sqlite");
  Db db(path);
  // Stops early so that the transactions below are stored before the later steps set up the
  // totals.
  migrate(db, 1);
  db.exec_fixed(
      "INSERT INTO budgets (id, name, personal, created_at) VALUES ('b', 'B', 1, 'now');"
      "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) VALUES "
      "  ('a1', 'b', 'One', 'current', '2025-01-01', 'now'),"
      "  ('a2', 'b', 'Two', 'current', '2025-01-01', 'now'),"
      "  ('a3', 'b', 'Three', 'current', '2025-01-01', 'now');"
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, source, created_at) "
      "VALUES ('t1', 'b', 'a1', '2025-02-01', -100, 'manual', 'now'),"
      "  ('t2', 'b', 'a1', '2025-02-02', -250, 'manual', 'now'),"
      "  ('t3', 'b', 'a2', '2025-02-03', 1000, 'manual', 'now');");
  migrate(db);
  // Made from what was there before.
  EXPECT_EQ(kept_and_counted(db), expected({{"a1", 2, -350}, {"a2", 1, 1000}, {"a3", 0, 0}}));
  // Followed through every kind of change.
  db.exec_fixed(
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, source, created_at) "
      "VALUES ('t4', 'b', 'a3', '2025-02-04', 7, 'manual', 'now');"
      "UPDATE transactions SET amount = -300 WHERE id = 't1';"
      "UPDATE transactions SET account_id = 'a3' WHERE id = 't3';"
      "UPDATE transactions SET account_id = 'a2', amount = 5 WHERE id = 't2';"
      "UPDATE transactions SET memo = 'no change to the figures' WHERE id = 't4';"
      "DELETE FROM transactions WHERE id = 't1';");
  // a1 loses t2 to a2 and t1 to the delete, leaving 0/0. a2 loses t3 and holds only t2, now 5. a3
  // holds t4 with 7 and t3 with 1000, so 1007.
  EXPECT_EQ(kept_and_counted(db), expected({{"a1", 0, 0}, {"a2", 1, 5}, {"a3", 2, 1007}}));
  // A change that is rolled back leaves them as they were.
  {
    // Never committed, so the end of the scope undoes the delete together with its effect on the
    // totals.
    Transaction tx(db);
    db.exec_fixed("DELETE FROM transactions");
  }
  EXPECT_EQ(kept_and_counted(db), expected({{"a1", 0, 0}, {"a2", 1, 5}, {"a3", 2, 1007}}));
}

TEST(MigrationsTest, TheLogsCategoryFieldsAreKeptShorterAndReadBackAsTheyWere) {
  std::string path = temp_db("tarvel-migrations-log.sqlite");
  Db db(path);
  migrate(db, 14);
  const std::string categorise =
      R"({"after":{"cat_confidence":0.9420000000000001,"cat_source":"ai","category_id":"c1",)"
      R"("review":""},"before":{"cat_confidence":null,"cat_source":"","category_id":null,)"
      R"("review":""},"reason":"Greggs is usually Eating out.","summary":"Put Greggs in food"})";
  const std::string match =
      R"({"after":{"category_id":"c1","planned_date":"2025-03-01","planned_id":"p1"},)"
      R"("before":{"category_id":null,"planned_date":null,"planned_id":null},"summary":"Paid"})";
  db.exec_fixed("INSERT INTO budgets (id, name, personal, created_at) VALUES ('b', 'B', 1, 'now')");
  auto add = db.prepare(
      "INSERT INTO ai_changes (id, budget_id, kind, status, actor, at, target, target_id, data) "
      "VALUES (?, 'b', ?, ?, 'ai', '2025-03-01T10:00:00Z', 'transaction', 't1', ?)");
  for (const auto& [id, kind, status, data] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"c1", "categorise", "applied", categorise},
           {"c2", "match", "proposed", match},
           {"c3", "categorise", "proposed", categorise}}) {
    add.reset();
    add.bind(1, id).bind(2, kind).bind(3, status).bind(4, data).run();
  }
  migrate(db);
  // Reads the raw column without going through find_change, to show the form on disk.
  auto stored = [&](const std::string& id) {
    auto row = db.prepare("SELECT data FROM ai_changes WHERE id = ?");
    row.bind(1, id);
    row.step();
    return row.text(0);
  };
  // Compared as parsed JSON, so key order doesn't matter, but the nulls, the empty strings and the
  // exact confidence must come back.
  EXPECT_EQ(find_change(db, "b", "c1")->data, nlohmann::json::parse(categorise));
  EXPECT_LT(stored("c1").size(), categorise.size() - 80);
  EXPECT_EQ(stored("c2"), match);
  EXPECT_EQ(find_change(db, "b", "c2")->data, nlohmann::json::parse(match));
  // c2 and c3 are still proposed and c1 applied, so the later steps left the status alone.
  EXPECT_EQ(count_changes(db, "b", "proposed"), 2);
  EXPECT_EQ(count_changes(db, "b", "applied"), 1);
}

}  // namespace
}  // namespace tarvel
