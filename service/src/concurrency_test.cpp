// Many clients adding transactions at once: every one stored, counts and balances exact.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include "store/ledger/transactions_store.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Each client posts amounts no other client uses, so a lost, doubled or altered transaction shows
// in the total, the sum or the set of distinct amounts.
TEST(ConcurrencyTest, FiftyClientsAddingAtOnceAreAllStoredExactly) {
  TestService svc;
  std::string owner = svc.add_user("owner@example.com", "Owner");
  std::string budget =
      svc.call("POST", "/api/households", owner, json{{"name", "House"}}).body["id"];
  std::string base = "/api/b/" + budget;
  std::string a =
      svc.call("POST", base + "/accounts", owner,
               json{{"name", "Joint"}, {"opening_pence", 1000}, {"opening_date", "2025-01-01"}})
          .body["id"];
  // 50 clients with 4 transactions each make 200.
  constexpr int kClients = 50, kEach = 4;
  std::vector<std::string> tokens;
  for (int i = 0; i < kClients; ++i) {
    std::string email = "person" + std::to_string(i) + "@example.com";
    tokens.push_back(svc.add_user(email));
    svc.add_member(budget, email, "member");
  }
  // Atomic because the client threads may add to it at the same moment.
  std::atomic<int> failures{0};
  // All clients start together; they wait blocked, not spinning, so the server gets the CPU.
  std::latch start(kClients + 1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // The index is copied because the loop changes it while threads run; the rest is shared by
    // reference and outlives them, as they are joined below.
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int k = 0; k < kEach; ++k) {
        // Client 0 sends -1 to -4 and client 49 sends -197 to -200, so together they cover -1 to
        // -200 once each.
        Answer answer = svc.call("POST", base + "/transactions", tokens[i],
                                 json{{"account_id", a},
                                      {"date", "2025-02-01"},
                                      {"amount", -(i * kEach + k + 1)},
                                      {"payee", "Client " + std::to_string(i)}});
        if (answer.status != 200) {
          ++failures;
          ADD_FAILURE() << answer.status << " " << answer.raw;
        }
      }
    });
  }
  // The test's own thread is the extra one in the latch's count, so no client posts until they
  // have all been created.
  start.arrive_and_wait();
  for (auto& c : clients) c.join();
  EXPECT_EQ(failures, 0);
  constexpr int kTotal = kClients * kEach;
  // The sum of -1 to -200 is -(200 * 201) / 2 = -20100.
  constexpr long long kSum = -static_cast<long long>(kTotal) * (kTotal + 1) / 2;
  // The limit is above 200 so that one page can hold every transaction; the set below needs them
  // all.
  Answer listed = svc.call("GET", base + "/transactions?limit=1000", owner);
  EXPECT_EQ(listed.body["total"], kTotal);
  EXPECT_EQ(listed.body["sum"], kSum);
  std::set<long long> amounts;
  for (const auto& t : listed.body["transactions"]) amounts.insert(t["amount"].get<long long>());
  // The set drops repeats, so 200 entries mean 200 different amounts came back.
  EXPECT_EQ(amounts.size(), static_cast<std::size_t>(kTotal));
  Answer accounts = svc.call("GET", base + "/accounts", owner);
  EXPECT_EQ(accounts.body["accounts"][0]["count"], kTotal);
  // The opening 1000 less 20100 leaves -19100.
  EXPECT_EQ(accounts.body["accounts"][0]["balance"], 1000 + kSum);
}

// The reads are made from the thread that holds the writer's lock, so a read that needed that lock
// could not finish before the block ends.
TEST(ConcurrencyTest, ReadsAreAnsweredWhileAWriterHoldsItsTransaction) {
  TestService svc;
  std::string token = svc.add_user("owner@example.com", "Owner");
  std::string budget = svc.personal_budget(token);
  std::string base = "/api/b/" + budget;
  std::string account =
      svc.call("POST", base + "/accounts", token,
               json{{"name", "Current"}, {"opening_pence", 0}, {"opening_date", "2025-01-01"}})
          .body["id"];
  // This committed transaction of -100 is what the reads below must see, and nothing more.
  ASSERT_EQ(svc.call("POST", base + "/transactions", token,
                     json{{"account_id", account}, {"date", "2025-02-01"}, {"amount", -100}})
                .status,
            200);
  {
    // A write in progress: the writer's lock and an open transaction with a new transaction.
    auto lock = svc.db().lock();
    // Declared after the lock, so it is destroyed before the lock is released, also when an ASSERT
    // leaves the test early.
    Transaction writing(svc.db());
    // If the reads saw this row, the total would be 2 and the sum -1099.
    store::insert_transaction(svc.db(), {"t_uncommitted", budget, account, "2025-02-02", -999,
                                         "Not yet", "", "", std::nullopt, "", "manual", "now"});
    // Each read answers at once, from what was committed: totals and page alike.
    Answer list = svc.call("GET", base + "/transactions", token);
    ASSERT_EQ(list.status, 200) << list.raw;
    EXPECT_EQ(list.body["total"], 1);
    EXPECT_EQ(list.body["sum"], -100);
    EXPECT_EQ(list.body["transactions"].size(), 1u);
    Answer accounts = svc.call("GET", base + "/accounts", token);
    ASSERT_EQ(accounts.status, 200);
    EXPECT_EQ(accounts.body["accounts"][0]["balance"], -100);
    EXPECT_EQ(svc.call("GET", "/api/me", token).status, 200);
    EXPECT_EQ(svc.call("GET", base + "/export.csv", token).status, 200);
    writing.commit();
  }
  // Once committed, the row counts: -100 and -999 make -1099. This shows the insert was real and
  // had only been hidden until then.
  Answer after = svc.call("GET", base + "/transactions", token);
  EXPECT_EQ(after.body["total"], 2);
  EXPECT_EQ(after.body["sum"], -1099);
}

}  // namespace
}  // namespace tarvel
