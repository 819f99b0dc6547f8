// A large statement goes in a batch of rows at a time: other writes go between two batches, a
// failure part way keeps nothing, and the rows of an add that a stop cut short are taken out at
// the next start and the statement is read again, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/crypto.h"
#include "base/dates.h"
#include "import/flow/import_flow.h"
#include "import/import_routes_fixture.h"
#include "store/ledger/imports_store.h"

namespace tarvel {
namespace {

// A QIF statement (read at once, no columns to choose) of `rows` rows, all in March 2025.
std::string qif(int rows) {
  std::string out = "!Type:Bank\n";
  for (int i = 0; i < rows; ++i) {
    out += "D" + std::to_string(i % 28 + 1) + "/03/2025\nT-" + std::to_string(100 + i) +
           ".00\nPSHOP NUMBER " + std::to_string(i) + "\n^\n";
  }
  return out;
}

class BatchedAddTest : public ImportRoutesTest {
 protected:
  std::int64_t total() {
    return svc.call("GET", b("/transactions?limit=1&account=" + account), token)
        .body.value("total", std::int64_t{-1});
  }
};

TEST_F(BatchedAddTest, AnotherBudgetsWriteGoesBetweenTheBatchesOfALargeStatement) {
  const int rows = 10000;
  const std::string other = svc.add_user("other@example.com", "Otto Other");
  const std::string other_budget = svc.personal_budget(other);
  const std::string ob = "/api/b/" + other_budget;
  ASSERT_EQ(svc.call("POST", ob + "/terms", other, json{{"accept", true}}).status, 200);
  ASSERT_EQ(
      svc.call("POST", ob + "/setup", other, json{{"month_start", 1}, {"starter", false}}).status,
      200);
  const std::string other_account = svc.call("POST", ob + "/accounts", other,
                                             json{{"name", "Current"},
                                                  {"kind", "current"},
                                                  {"opening_pence", 0},
                                                  {"opening_date", "2025-01-01"}})
                                        .body["id"];
  // Which answer came first.
  std::atomic<int> order{0};
  std::atomic<int> upload_done{0};
  Answer up;
  std::thread uploading([&] {
    up = upload("big.qif", qif(rows));
    upload_done = ++order;
  });
  // Once the first rows are in (and most are still to come), the other budget writes.
  int written = 0;
  Answer small;
  while (upload_done == 0) {
    const std::int64_t now = total();
    if (now > 0 && now <= rows / 2) {
      small = svc.call("POST", ob + "/transactions", other,
                       json{{"account_id", other_account},
                            {"date", "2025-03-03"},
                            {"amount", -250},
                            {"payee", "CORNER SHOP"}});
      written = ++order;
      break;
    }
  }
  uploading.join();
  ASSERT_EQ(up.status, 200) << up.raw;
  ASSERT_NE(written, 0) << "no part of the statement was seen stored before it was done";
  EXPECT_EQ(small.status, 200) << small.raw;
  EXPECT_LT(written, upload_done.load()) << "the other write waited for the whole statement";
  EXPECT_EQ(up.body["status"], "done");
  EXPECT_EQ(total(), rows);
}

TEST_F(BatchedAddTest, AStatementThatFailsPartWayKeepsNothing) {
  // The disk fills after the first batch: the answer says nothing was saved, and nothing is.
  int gave_way = 0;
  bool in_transaction = false;
  {
    auto turn = svc.db().write();
    import::GiveWay fill_disk = [&] { in_transaction = in_transaction || svc.db().in_transaction();
    if (++gave_way == 1) throw DbFull("database or disk is full");
  };
  EXPECT_THROW(import::start_import(svc.db(), {budget, account, "big.qif", qif(5000)}, fill_disk),
               DbFull);
}
EXPECT_EQ(gave_way, 1);
EXPECT_FALSE(in_transaction) << "gave way inside a database transaction";
EXPECT_EQ(total(), 0);
EXPECT_TRUE(svc.call("GET", b("/imports"), token).body["imports"].empty());
}  // namespace

TEST_F(BatchedAddTest, AnAddCutShortIsTakenOutAtStartAndReadAgainWhole) {
  // What kill -9 leaves in the middle of a large statement: the first batch stored, the import
  // still reading and marked as adding.
  const int rows = 3000;
  ImportRecord record;
  record.id = new_id("imp");
  record.budget_id = budget;
  record.account_id = account;
  record.filename = "big.qif";
  record.kind = "qif";
  record.status = "reading";
  record.created_at = now_timestamp();
  record.detail = {{"adding", true}};
  {
    std::vector<StoredTransaction> first;
    for (int i = 0; i < 2000; ++i) {
      first.push_back({new_id("t"),
                       "2025-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1),
                       -(100 + i) * 100, "SHOP NUMBER " + std::to_string(i), "", ""});
    }
    auto turn = svc.db().write();
    Transaction tx(svc.db());
    insert_import(svc.db(), record);
    store_import_file(svc.db(), record.id, qif(rows));
    insert_imported_transactions(svc.db(), budget, account, record.id, first);
    tx.commit();
  }
  ASSERT_EQ(total(), 2000);
  {
    // The service starts again on the same file.
    ServiceConfig config = TestService::defaults();
    config.port = 0;
    config.db_path = svc.db_path();
    Service restarted(config);
  }
  EXPECT_EQ(total(), 0) << "the half-added statement's rows stayed";
  json again = get(record.id);
  EXPECT_EQ(again["status"], "done") << again.dump();
  EXPECT_EQ(again["stats"]["added"], rows) << again.dump();
  EXPECT_EQ(total(), rows);
}

}  // namespace tarvel
}  // namespace tarvel
