// A database of an older schema is upgraded after the service begins to listen; meanwhile
// every call answers that the service is upgrading, and then the service works as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "store/migrations.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

TEST(UpgradeTest, AnOlderDatabaseIsUpgradedWhileTheServiceSaysSo) {
  char dir[] = "/tmp/tarvel-upgrade-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/budget.sqlite";
  {
    // As an older program left it: before the accounts' kept totals.
    Db db(path);
    migrate(db, 5);
    db.exec_fixed(
        "INSERT INTO budgets (id, name, personal, created_at) VALUES ('b', 'B', 1, 'now');"
        "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) VALUES "
        "  ('a', 'b', 'Current', 'current', '2025-01-01', 'now');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, source, created_at) "
        "SELECT 't' || i, 'b', 'a', '2025-02-01', -i, 'manual', 'now' FROM n;");
  }
  ServiceConfig config = testing::TestService::defaults();
  config.port = 0;
  config.db_path = path;
  Service service(config);
  ASSERT_TRUE(service.upgrading());
  // The upgrade waits for the database while the test holds it.
  std::optional<std::unique_lock<std::mutex>> held(service.db().lock());
  const int port = service.bind();
  ASSERT_GT(port, 0);
  std::atomic<bool> ended{false};
  std::thread serving([&] {
    service.run();
    ended = true;
  });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30);
  auto during = client.Get("/api/me");
  ASSERT_TRUE(during) << httplib::to_string(during.error());
  EXPECT_EQ(during->status, 503);
  auto body = json::parse(during->body, nullptr, false);
  EXPECT_EQ(body.value("upgrading", false), true) << during->body;
  EXPECT_EQ(body.value("error", ""),
            "Tarvel Budget is upgrading your data for this version. This can take a few minutes; "
            "it opens by itself when it is done.");
  held.reset();

  // Then it answers as usual (bounded, for a failing test).
  int status = 503;
  for (int i = 0; i < 6000 && status == 503; ++i) {
    auto after = client.Get("/api/me");
    status = after ? after->status : -1;
    if (status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 401);
  EXPECT_FALSE(service.upgrading());
  {
    auto turn = service.db().read();
    EXPECT_EQ(schema_version(turn.db()), latest_schema_version());
    auto totals = turn.db().prepare(
        "SELECT transaction_count, amount_sum FROM account_totals WHERE account_id = 'a'");
    ASSERT_TRUE(totals.step());
    EXPECT_EQ(totals.integer(0), 500);
    EXPECT_EQ(totals.integer(1), -125250);
  }
  while (!ended) {
    service.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  serving.join();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvel
