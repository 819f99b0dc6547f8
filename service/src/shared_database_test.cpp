// Two services on one PostgreSQL database, as two processes of a shared service are: both
// serve the same people, writes to one budget from both all land, each AI job runs once, and a
// job whose process stopped is finished by the other once its claim has run out.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ai/job_queue.h"
#include "base/dates.h"
#include "store/ai/jobs_store.h"
#include "store/change_log.h"
#include "testing/postgresql_server.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// A second service on another's database, as a second process of a shared service is: its own
// port, its own connections and AI worker.
class SecondService {
 public:
  explicit SecondService(const TestService& first) {
    ServiceConfig config = TestService::with_ai();
    config.port = 0;
    config.db_path = first.db_path();
    service_ = std::make_unique<Service>(config);
    port_ = service_->bind();
    if (port_ <= 0) throw std::runtime_error("cannot bind");
    thread_ = std::thread([this] {
      service_->run();
      stopped_ = true;
    });
  }
  ~SecondService() {
    // A stop before the server listens is lost: repeated until it has ended.
    while (!stopped_) {
      service_->stop();
      std::this_thread::yield();
    }
    thread_.join();
  }
  SecondService(const SecondService&) = delete;
  SecondService& operator=(const SecondService&) = delete;

  Answer call(const std::string& method, const std::string& path, const std::string& token,
              const std::optional<json>& body = std::nullopt) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30);
    const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    httplib::Result r =
        method == "GET" ? client.Get(path, headers)
                        : client.Post(path, headers, body ? body->dump() : "", "application/json");
    Answer out;
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

 private:
  std::unique_ptr<Service> service_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  int port_ = 0;
};

// The kind of change the test's own job step writes, once for each transaction it looks at.
constexpr const char* kLookedAt = "looked_at";

class SharedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::testing_on_postgresql()) {
      GTEST_SKIP() << "several processes share a PostgreSQL database, not a SQLite file";
    }
    // Each batch a job commits leaves a mark per transaction; a batch run twice leaves two.
    ai::register_step("looked_at", [](ai::JobBatch& batch) {
      for (const auto& id : batch.transaction_ids) {
        ChangeRecord mark;
        mark.budget_id = batch.budget_id;
        mark.kind = kLookedAt;
        mark.status = "applied";
        mark.actor = "test";
        mark.target = "transaction";
        mark.target_id = id;
        record_change(batch.db, mark);
      }
    });
    first = std::make_unique<TestService>(TestService::with_ai());
    second = std::make_unique<SecondService>(*first);
    token = first->add_user("owner@example.com", "Olive Owner");
    budget = ready_budget(token);
    account =
        first
            ->call("POST", b("/accounts"), token,
                   json{{"name", "Current"}, {"opening_pence", 0}, {"opening_date", "2025-01-01"}})
            .body["id"];
  }
  void TearDown() override {
    second.reset();
    first.reset();
    ai::register_step("looked_at", [](ai::JobBatch&) {});
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  std::string ready_budget(const std::string& who) {
    const std::string id = first->personal_budget(who);
    first->call("POST", "/api/b/" + id + "/terms", who, json{{"accept", true}});
    first->call("POST", "/api/b/" + id + "/setup", who,
                json{{"month_start", 1}, {"starter", false}});
    return id;
  }
  json transaction(int n) const {
    return json{{"account_id", account},
                {"date", "2025-03-03"},
                {"amount", -(100 + n)},
                {"payee", "SHOP " + std::to_string(n)}};
  }
  // Waits (bounded) until no job of the budget is queued or running.
  void wait_for_jobs(const std::string& of_budget) {
    for (int i = 0; i < 3000; ++i) {
      auto turn = first->db().read();
      if (!store::budget_working(turn.db(), of_budget)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the jobs never finished";
  }
  std::map<std::string, int> marks_per_transaction() {
    auto turn = first->db().read();
    ChangeFilters only;
    only.kind = kLookedAt;
    std::map<std::string, int> out;
    for (const auto& c : list_changes(turn.db(), budget, only)) ++out[c.target_id];
    return out;
  }

  std::unique_ptr<TestService> first;
  std::unique_ptr<SecondService> second;
  std::string token, budget, account;
};

TEST_F(SharedDatabaseTest, WritesToOneBudgetFromBothServicesAllLandAndEachJobRunsOnce) {
  constexpr int kWriters = 4;  // two on each service
  constexpr int kEach = 15;
  std::vector<std::thread> writers;
  std::mutex failed_mutex;
  std::vector<std::string> failed;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const json body = transaction(w * kEach + i);
        Answer a = w % 2 ? second->call("POST", b("/transactions"), token, body)
                         : first->call("POST", b("/transactions"), token, body);
        if (a.status != 200) {
          std::lock_guard lock(failed_mutex);
          failed.push_back(std::to_string(a.status) + " " + a.raw);
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failed, std::vector<std::string>{});

  // Each service reads what both wrote.
  std::int64_t want_balance = 0;
  for (int n = 0; n < kWriters * kEach; ++n) want_balance -= 100 + n;
  for (bool on_second : {false, true}) {
    auto get = [&](const std::string& path) {
      return on_second ? second->call("GET", path, token) : first->call("GET", path, token);
    };
    EXPECT_EQ(get(b("/transactions?limit=500")).body["total"], kWriters * kEach);
    EXPECT_EQ(get(b("/accounts")).body["accounts"][0]["balance"], want_balance);
  }

  wait_for_jobs(budget);
  auto marks = marks_per_transaction();
  EXPECT_EQ(marks.size(), static_cast<std::size_t>(kWriters * kEach));
  for (const auto& [id, n] : marks) EXPECT_EQ(n, 1) << id;
  auto turn = first->db().read();
  for (const auto& job : store::jobs_of(turn.db(), budget)) {
    EXPECT_EQ(job.status, "done") << job.id;
    EXPECT_EQ(job.attempts, 1) << job.id;
  }
}

// A job claimed by a process that then stopped: the claim either has run out (the job is
// another's to finish) or still holds (nobody else touches it).
TEST_F(SharedDatabaseTest, AJobOfAStoppedProcessIsFinishedByAnotherOnlyOnceItsClaimRunsOut) {
  std::vector<std::string> ids;
  for (int n = 0; n < 3; ++n) {
    ids.push_back(first->call("POST", b("/transactions"), token, transaction(n)).body["id"]);
  }
  wait_for_jobs(budget);
  struct Case {
    const char* name;
    std::int64_t lease_from_now;  // seconds
    bool finished_by_another;
  };
  for (const Case& c : {Case{"claim run out", -5, true}, Case{"claim holds", 3600, false}}) {
    SCOPED_TRACE(c.name);
    std::string job_id;
    {
      // What a process leaves behind when it stops in the middle of a job's first batch.
      auto turn = first->db().write();
      Transaction tx(first->db());
      job_id = store::enqueue_job(first->db(), budget, store::kNewTransactionsJob,
                                  json{{"transactions", ids}});
      ASSERT_NE(job_id, "");
      store::start_job(first->db(), job_id);
      ASSERT_TRUE(store::claim_job(first->db(), job_id, "a-stopped-process", now_timestamp(),
                                   timestamp_after(c.lease_from_now)));
      tx.commit();
    }
    if (c.finished_by_another) {
      wait_for_jobs(budget);
    } else {
      // Another budget's job runs to its end meanwhile, so the workers were looking.
      const std::string other = first->add_user("other@example.com", "Oscar Other");
      const std::string other_budget = ready_budget(other);
      const std::string other_account = first
                                            ->call("POST", "/api/b/" + other_budget + "/accounts",
                                                   other, json{{"name", "Savings"}})
                                            .body["id"];
      ASSERT_EQ(second
                    ->call("POST", "/api/b/" + other_budget + "/transactions", other,
                           json{{"account_id", other_account},
                                {"date", "2025-03-04"},
                                {"amount", -5},
                                {"payee", "CAFE"}})
                    .status,
                200);
      wait_for_jobs(other_budget);
    }
    auto turn = first->db().read();
    auto job = store::find_job_state(turn.db(), job_id);
    ASSERT_TRUE(job);
    if (c.finished_by_another) {
      EXPECT_EQ(job->status, "done");
      EXPECT_EQ(job->attempts, 2);  // its start in the stopped process, and the one that ended it
      EXPECT_NE(job->claimed_by, "a-stopped-process");
      EXPECT_EQ(job->progress, static_cast<std::int64_t>(ids.size()));
    } else {
      EXPECT_EQ(job->status, "running");
      EXPECT_EQ(job->claimed_by, "a-stopped-process");
      EXPECT_EQ(job->progress, 0);
    }
  }
  // Each transaction was looked at by its own job and by the job finished for the stopped
  // process: twice, never more.
  for (const auto& [id, n] : marks_per_transaction()) EXPECT_EQ(n, 2) << id;
}

}  // namespace
}  // namespace tarvel
