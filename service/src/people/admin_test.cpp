/*
 * Calls run_admin in-process on database files in the temporary folder, then opens the same files
 * to check what was written. Each test removes its file first and builds up state step by step: a
 * user must exist before a token or a membership can be made for it.
 */
#include "people/admin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "store/db.h"

namespace tarvel {
namespace {

struct AdminRun {
  int status;
  std::string out;
  std::string err;
};

// Captures both streams, so a test can check the printed result and the error text apart.
AdminRun run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = run_admin(args, out, err);
  return {status, out.str(), err.str()};
}

// --database names the database as --db does: a command given it must not fall back to the
// default file and act on another database than the one named.
TEST(AdminTest, TheDatabaseOptionNamesTheDatabaseToo) {
  std::string db = (std::filesystem::temp_directory_path() / "tarvel-admin-option.sqlite").string();
  // The empty suffix removes the database itself, the others SQLite's side files. Rows left by an
  // earlier run would otherwise show up here; removing a missing file is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  AdminRun user = run({"user", "add", "--email", "d@example.com", "--name", "D", "--database", db});
  ASSERT_EQ(user.status, 0) << user.err;
  {
    Db d(db);
    auto found = d.prepare("SELECT id FROM users WHERE email = 'd@example.com'");
    ASSERT_TRUE(found.step());
    EXPECT_EQ(found.text(0) + "\n", user.out);
  }
  // The user exists in this file, so finding it shows that the option was followed here too.
  EXPECT_EQ(run({"token", "--database", db, "--email", "d@example.com"}).status, 0);
  // Giving both options is refused even when they name the same path.
  AdminRun both = run({"token", "--database", db, "--db", db, "--email", "d@example.com"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
}

TEST(AdminTest, UsersMembersAndTokensAreMadeOnTheDatabaseFile) {
  std::string db = (std::filesystem::temp_directory_path() / "tarvel-admin-test.sqlite").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  AdminRun user = run({"user", "add", "--email", "a@example.com", "--name", "A", "--db", db});
  ASSERT_EQ(user.status, 0) << user.err;
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(user.out.rfind("u_", 0), 0u);
  // Adding the same person again answers the same id.
  EXPECT_EQ(run({"user", "add", "--db", db, "--email", "a@example.com", "--name", "A"}).out,
            user.out);
  AdminRun token = run({"token", "--db", db, "--email", "a@example.com", "--device", "Tests"});
  ASSERT_EQ(token.status, 0);
  EXPECT_EQ(token.out.size(), 44u);  // 43 characters and a newline

  run({"user", "add", "--db", db, "--email", "b@example.com", "--name", "B"});
  std::string household;
  {
    Db d(db);
    // Inserted directly because "user add" makes personal budgets only, and those accept no
    // further members.
    d.prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES ('b_h', 'H', 0, 'now')")
        .run();
    household = "b_h";
  }
  EXPECT_EQ(run({"member", "add", "--db", db, "--budget", household, "--email", "b@example.com",
                 "--role", "admin"})
                .status,
            0);
  EXPECT_EQ(run({"member", "add", "--db", db, "--budget", household, "--email", "b@example.com",
                 "--role", "king"})
                .status,
            2);
  EXPECT_EQ(run({"member", "add", "--db", db, "--budget", "b_none", "--email", "b@example.com",
                 "--role", "member"})
                .status,
            2);
  EXPECT_EQ(run({"token", "--db", db, "--email", "nobody@example.com"}).status, 2);
  Db d(db);
  auto role = d.prepare("SELECT role FROM members WHERE budget_id = 'b_h'");
  ASSERT_TRUE(role.step());
  // Still the role from the one accepted call; the refused "king" changed nothing.
  EXPECT_EQ(role.text(0), "admin");
}

}  // namespace
}  // namespace tarvel
