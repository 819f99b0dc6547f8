// What one budget may keep of its statements, and a statement far wider than any bank's: each
// is refused with a message that says why, and another budget is not held to it.
#include "import/import_caps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "store/migrations.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Each test gets its own service with one user, that user's personal budget and one account in it.
// The terms and setup steps are asserted, so if either is refused the test body does not run.
class ImportCapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.personal_budget(token);
    ASSERT_EQ(svc.call("POST", b("/terms"), token, json{{"accept", true}}).status, 200);
    ASSERT_EQ(
        svc.call("POST", b("/setup"), token, json{{"month_start", 1}, {"starter", false}}).status,
        200);
    account = svc.call("POST", b("/accounts"), token,
                       json{{"name", "Current"},
                            {"kind", "current"},
                            {"opening_pence", 0},
                            {"opening_date", "2025-01-01"}})
                  .body["id"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }

  Answer upload(const std::string& name, const std::string& bytes) {
    // The name goes into the query string without escaping, so tests must pass names that are
    // already fit for a URL.
    return svc.send_raw("POST", b("/imports?account=" + account + "&name=" + name), token, bytes,
                        "application/octet-stream");
  }

  // Files the budget keeps already, stored as an upload would store them.
  void keep_files(int count, std::int64_t bytes_each) {
    // The rows are dated 2099 because listing and uploading both delete files older than 90 days;
    // these must survive that to count against the limits. The ids restart at imp-kept-0 on every
    // call, so calling this twice in one test would repeat them.
    auto turn = svc.db().write();
    Transaction tx(turn.db());
    auto import = turn.db().prepare(
        "INSERT INTO statement_imports (id, budget_id, account_id, filename, kind, status, "
        "created_at) VALUES (?, ?, ?, 'old.csv', 'csv', 'done', '2099-01-01T00:00:00Z')");
    // SQLite's zeroblob makes a blob of the given size itself, so the test need not build nearly
    // 100 MiB in memory.
    auto file = turn.db().prepare(
        "INSERT INTO statement_files (import_id, bytes, uploaded_at) "
        "VALUES (?, zeroblob(?), '2099-01-01T00:00:00Z')");
    for (int i = 0; i < count; ++i) {
      const std::string id = "imp-kept-" + std::to_string(i);
      import.reset();
      import.bind(1, id).bind(2, budget).bind(3, account).run();
      file.reset();
      file.bind(1, id).bind(2, bytes_each).run();
    }
    tx.commit();
  }

  TestService svc;
  std::string token, budget, account;
};

constexpr const char* kStatement = "Date,Description,Amount\n01/03/2025,Tesco,-1.00\n";
// Written out in full rather than built from the constants, so changing either limit or the 90
// days means changing this text too.
constexpr const char* kRefusal =
    "This budget keeps as many statement files as it may (200 files or 100 MiB). Each file is "
    "deleted 90 days after it was uploaded, which makes room again.";

TEST_F(ImportCapsTest, ABudgetKeepsABoundedNumberOfStatementFiles) {
  // One short of the limit: the next upload becomes the 200th file and is accepted, and the one
  // after it is refused.
  keep_files(199, 10);
  Answer last = upload("march.csv", kStatement);
  EXPECT_EQ(last.status, 200) << last.raw;
  const std::size_t imports = svc.call("GET", b("/imports"), token).body["imports"].size();
  Answer refused = upload("april.csv", kStatement);
  EXPECT_EQ(refused.status, 409) << refused.raw;
  EXPECT_EQ(refused.body["error"], kRefusal);
  // The refused upload must not leave an import behind, so the list is as long as before.
  EXPECT_EQ(svc.call("GET", b("/imports"), token).body["imports"].size(), imports);
}

TEST_F(ImportCapsTest, ABudgetKeepsABoundedSizeOfStatementFiles) {
  const std::string statement = kStatement;
  // The statement is 47 bytes, so 104857553 are kept and the first upload brings the total to
  // exactly 104857600, which is allowed. The second goes over with only two files stored, so it is
  // the size that refuses it and not the count.
  keep_files(1, kMaxStoredBytes - static_cast<std::int64_t>(statement.size()));
  EXPECT_EQ(upload("march.csv", statement).status, 200);
  Answer refused = upload("april.csv", statement);
  EXPECT_EQ(refused.status, 409) << refused.raw;
  EXPECT_EQ(refused.body["error"], kRefusal);
}

TEST_F(ImportCapsTest, AStatementOfAMillionColumnsIsRefusedAsItIsRead) {
  // Nine rows of about a million bytes each come to some 9 MB, under the 20 MiB upload limit, so
  // the upload is accepted and the width is what fails. The header counts as row 1, which makes
  // the first wide row the "Row 2" of the message.
  std::string bytes = "Date,Description,Amount\n";
  for (int row = 0; row < 9; ++row) {
    bytes += "01/03/2025,Tesco,-1.00" + std::string(1000000, ',') + "\n";
  }
  Answer up = upload("wide.csv", bytes);
  ASSERT_EQ(up.status, 200) << up.raw;
  json now = svc.call("GET", b("/imports/" + std::string(up.body["id"])), token).body["import"];
  // Reading can go on after the upload is answered, so the import is polled, for about 20 seconds
  // of waiting at most.
  for (int i = 0; i < 1000 && now["status"] == "reading"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = svc.call("GET", b("/imports/" + std::string(up.body["id"])), token).body["import"];
  }
  EXPECT_EQ(now["status"], "failed");
  EXPECT_EQ(now["message"],
            "Row 2 has more than 200 columns, which no bank statement has. Is this the right "
            "file?");
}

TEST(StatementFilesTest, FilesOlderThanNinetyDaysAreDeletedWhenTheServiceStarts) {
  // An array, not a pointer to a literal, because mkdtemp writes the final name over the Xs.
  char dir[] = "/tmp/tarvel-expired-files-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ServiceConfig config = TestService::defaults();
  config.port = 0;
  config.db_path = std::string(dir) + "/budget.sqlite";
  {
    // The inner block closes this connection before the service opens the same database.
    Db db(config.db_path);
    migrate(db);
    // 91 and 89 days fall on either side of the cutoff. The upload times use the same T and Z
    // layout as the cutoff text the service compares them with.
    db.exec_fixed(
        "INSERT INTO budgets (id, name, personal, created_at) VALUES ('b', 'B', 1, 'now');"
        "INSERT INTO statement_imports (id, budget_id, filename, kind, status, created_at) "
        "VALUES ('old', 'b', 'old.csv', 'csv', 'done', datetime('now', '-91 days')),"
        "  ('new', 'b', 'new.csv', 'csv', 'done', datetime('now', '-89 days'));"
        "INSERT INTO statement_files (import_id, bytes, uploaded_at) VALUES "
        "  ('old', x'00', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-91 days')),"
        "  ('new', x'00', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-89 days'));");
  }
  {
    Service service(config);
    // No request has been made yet, so the old file must have gone while the service was starting.
    auto turn = service.db().read();
    auto kept = turn.db().prepare("SELECT group_concat(import_id) FROM statement_files");
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.text(0), "new");
    // The import itself stays.
    auto imports = turn.db().prepare("SELECT COUNT(*) FROM statement_imports");
    imports.step();
    EXPECT_EQ(imports.integer(0), 2);
  }
  // Runs after the block above, when the service and its connection are already destroyed.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvel
