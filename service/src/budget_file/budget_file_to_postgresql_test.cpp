// A local budget, kept in SQLite, taken to a household server on PostgreSQL through its file:
// every page's calls answer there as they did at home.
#include <gtest/gtest.h>

#include "budget_file/budget_file_test_budget.h"
#include "testing/postgresql_server.h"

namespace tarvel::testing {
namespace {

class BudgetFileToPostgresql : public BudgetFileTest {};

TEST_F(BudgetFileToPostgresql, ALocalBudgetMovedToTheServerAnswersEveryPageAsBefore) {
  ASSERT_EQ(svc.db_path().rfind("postgresql:", 0), std::string::npos)
      << "the budget must start out in a local file";
  fill();
  std::string file = download();

  TestService server(with_ai(), PostgresqlServer::instance().fresh_database());
  ASSERT_EQ(server.db_path().rfind("postgresql:", 0), 0u) << server.db_path();
  std::string owner_there = server.add_user("owner@example.com", "Olive Owner");
  std::string moved;
  ASSERT_EQ(import_file(server, file, "owner@example.com", &moved), 0);

  json here = page_answers(svc, owner, budget, month);
  json there = page_answers(server, owner_there, moved, month);
  ASSERT_EQ(here.size(), there.size());
  for (const auto& [path, answer] : here.items()) {
    EXPECT_EQ(there[path], answer) << path;
  }

  // The server's copy goes on from there: new records sit beside the ones carried over.
  const std::string at = "/api/b/" + moved;
  json accounts = server.call("GET", at + "/accounts", owner_there).body["accounts"];
  ASSERT_FALSE(accounts.empty());
  Answer added = server.call("POST", at + "/transactions", owner_there,
                             json{{"account_id", accounts[0]["id"]},
                                  {"date", rel(0)},
                                  {"amount", -450},
                                  {"payee", "Corner shop"}});
  ASSERT_EQ(added.status, 200) << added.raw;
  Answer category = server.call("POST", at + "/categories", owner_there, json{{"name", "Pets"}});
  ASSERT_EQ(category.status, 200) << category.raw;
  json listed = server.call("GET", at + "/transactions?limit=200", owner_there).body;
  EXPECT_EQ(listed["transactions"].size(),
            there["/transactions?limit=200"]["transactions"].size() + 1);
}

}  // namespace
}  // namespace tarvel::testing
