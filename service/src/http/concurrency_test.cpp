// Many clients adding transactions at once: every one stored, counts and balances exact.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include "http/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Runs 50 clients against one account and then compares the list and the account's own figures
// with sums worked out beforehand, so both views must agree.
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
  constexpr int kClients = 50, kEach = 4;
  std::vector<std::string> tokens;
  for (int i = 0; i < kClients; ++i) {
    std::string email = "person" + std::to_string(i) + "@example.com";
    tokens.push_back(svc.add_user(email));
    svc.add_member(budget, email, "member");
  }
  // Client threads raise this together, so a plain int would be a data race.
  std::atomic<int> failures{0};
  // All clients start together; they wait blocked, not spinning, so the server gets the CPU.
  std::latch start(kClients + 1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // Each thread keeps its own copy of the index, which picks its token, payee and amounts.
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int k = 0; k < kEach; ++k) {
        // The formula gives every call its own amount: client 1 sends -5 to -8, straight after
        // client 0's -1 to -4.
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
  // This arrival completes the latch's count of 51 and releases the clients.
  start.arrive_and_wait();
  // Joining comes before the checks, so every post has been answered by the time the totals are
  // read.
  for (auto& c : clients) c.join();
  EXPECT_EQ(failures, 0);
  constexpr int kTotal = kClients * kEach;
  // With 200 transactions this is -20100; the cast makes the multiplication run in long long.
  constexpr long long kSum = -static_cast<long long>(kTotal) * (kTotal + 1) / 2;
  Answer listed = svc.call("GET", base + "/transactions?limit=1000", owner);
  EXPECT_EQ(listed.body["total"], kTotal);
  EXPECT_EQ(listed.body["sum"], kSum);
  std::set<long long> amounts;
  for (const auto& t : listed.body["transactions"]) amounts.insert(t["amount"].get<long long>());
  // A transaction stored twice in place of another would keep the total at 200 but leave fewer
  // distinct amounts.
  EXPECT_EQ(amounts.size(), static_cast<std::size_t>(kTotal));
  Answer accounts = svc.call("GET", base + "/accounts", owner);
  EXPECT_EQ(accounts.body["accounts"][0]["count"], kTotal);
  // 1000 - 20100 = -19100.
  EXPECT_EQ(accounts.body["accounts"][0]["balance"], 1000 + kSum);
}

}  // namespace
}  // namespace tarvel
