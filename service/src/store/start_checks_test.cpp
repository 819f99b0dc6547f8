// The service program refuses a database it must not use, before it listens and before it
// changes anything in the file, and says why, naming the file; an unusable data folder is
// named too. Each ends with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/migrations.h"
#include "testing/service_binary.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramExit;
using testing::run_program;

class StartChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tarvel-start-checks-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    db_ = dir_ + "/budget.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  ProgramExit start(std::vector<std::string> args,
                    const std::map<std::string, std::string>& env = {}) {
    args.insert(args.end(), {"--port", "0", "--local-sign-in"});
    return run_program(TARVEL_SERVICE_BINARY, args, env);
  }

  // A database of the current schema with a few thousand transactions (many pages).
  void make_database() {
    Db db(db_);
    migrate(db);
    db.exec_fixed(
        "INSERT INTO budgets (id, name, personal, created_at) VALUES ('b', 'B', 1, 'now');"
        "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) VALUES "
        "  ('a', 'b', 'Current', 'current', '2025-01-01', 'now');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, source, "
        "  created_at) "
        "SELECT 't' || i, 'b', 'a', '2025-02-01', -i, 'Payee number ' || i, 'manual', 'now' "
        "FROM n;");
  }

  std::string bytes() const {
    std::ifstream in(db_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static void expect_refused(const ProgramExit& exit, const std::string& says) {
    EXPECT_FALSE(exit.started) << exit.output;
    EXPECT_EQ(exit.signal, 0) << exit.output;
    EXPECT_EQ(exit.status, 1) << exit.output;
    EXPECT_NE(exit.output.find(says), std::string::npos) << exit.output;
  }

  std::string dir_;
  std::string db_;
};

TEST_F(StartChecksTest, ADamagedDatabaseIsRefusedAndSaidToBeDamaged) {
  make_database();
  const auto size = fs::file_size(db_);
  ASSERT_GT(size, 64u << 10);
  {
    // 16 KiB overwritten in the middle of the file.
    std::fstream file(db_, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    file << std::string(16 << 10, 'Z');
  }
  expect_refused(start({"--db", db_}), "cannot open " + db_ + ": the database file is damaged");
}

TEST_F(StartChecksTest, ADatabaseOfANewerSchemaIsRefusedUnchanged) {
  make_database();
  {
    // As a newer program might leave it: in rollback-journal mode.
    Db db(db_);
    db.exec_fixed("PRAGMA journal_mode = DELETE");
    db.exec_fixed(("PRAGMA user_version = " + std::to_string(latest_schema_version() + 1)).c_str());
  }
  const std::string before = bytes();
  expect_refused(start({"--db", db_}),
                 "cannot open " + db_ + ": it was written by a newer version of Tarvel Budget");
  EXPECT_TRUE(bytes() == before) << "the refused file was changed";
  EXPECT_FALSE(fs::exists(db_ + "-wal"));
}

TEST_F(StartChecksTest, AnUnusableDataFolderOrFileIsNamed) {
  // The default data folder cannot be made: where it would go is a file.
  const std::string not_a_folder = dir_ + "/data";
  std::ofstream(not_a_folder) << "a file";
  ProgramExit no_folder = start({}, {{"XDG_DATA_HOME", not_a_folder}});
  expect_refused(no_folder, "cannot make the data folder " + not_a_folder + "/tarvel-budget");
  // The database named is a folder, so no file can be opened there.
  fs::create_directory(dir_ + "/folder.sqlite");
  expect_refused(start({"--db", dir_ + "/folder.sqlite"}),
                 "cannot open " + dir_ + "/folder.sqlite");
}

}  // namespace
}  // namespace tarvel
