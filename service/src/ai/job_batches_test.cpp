// A big statement's AI job works in committed batches: other writes and other budgets' jobs
// get their turn between its batches, and a full disk makes it wait and try again instead of
// leaving it running or failed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/job_queue.h"
#include "store/ai/ai_store.h"
#include "store/ai/jobs_store.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

ServiceConfig with_ai() {
  ServiceConfig config = TestService::defaults();
  config.ai = true;
  return config;
}

// Polls for a condition for up to thirty seconds.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string statement(int rows) {
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < rows; ++i) {
    csv += "2025-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + ",SHOP " +
           std::to_string(i) + ",-" + std::to_string(100 + i) + "\n";
  }
  return csv;
}

class JobBatchesTest : public ::testing::Test {
 protected:
  struct Budget {
    std::string id, account;
    std::string path(const std::string& rest) const { return "/api/b/" + id + rest; }
  };
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Olive Owner");
    first = ready(svc.personal_budget(token));
    second = ready(svc.call("POST", "/api/households", token, json{{"name", "Second"}}).body["id"]);
  }
  void TearDown() override {
    ai::register_step("probe", [](ai::JobBatch&) {});
  }
  Budget ready(const std::string& id) {
    Budget b{id, ""};
    svc.call("POST", b.path("/terms"), token, json{{"accept", true}});
    svc.call("POST", b.path("/setup"), token, json{{"month_start", 1}, {"starter", false}});
    b.account = svc.call("POST", b.path("/accounts"), token, json{{"name", "Current"}}).body["id"];
    svc.call("POST", b.path("/categories"), token, json{{"name", "Groceries"}});
    return b;
  }
  // Uploads a statement of `rows` rows and gives its columns; its job is then queued.
  void import_rows(const Budget& b, int rows) {
    Answer up = svc.send_raw("POST", b.path("/imports?account=" + b.account + "&name=big.csv"),
                             token, statement(rows), "text/csv");
    ASSERT_EQ(up.status, 200) << up.raw;
    const std::string id = up.body["id"];
    json mapping = svc.call("GET", b.path("/imports/" + id), token).body["import"]["mapping"];
    Answer mapped = svc.call("POST", b.path("/imports/" + id + "/mapping"), token,
                             json{{"mapping", mapping["suggested"]}});
    ASSERT_EQ(mapped.body["status"], "done") << mapped.raw;
  }
  bool idle(const Budget& b) {
    return svc.call("GET", b.path("/jobs"), token).body["working"] == false;
  }
  std::vector<store::JobRecord> jobs(const Budget& b) {
    auto turn = svc.db().read();
    return store::jobs_of(turn.db(), b.id);
  }

  TestService svc{with_ai()};
  std::string token;
  Budget first, second;
};

TEST_F(JobBatchesTest, OtherWritesAndOtherBudgetsGoBetweenTheBatchesOfABigJob) {
  constexpr int kRows = static_cast<int>(ai::kJobBatchRows) * 2 + 100;
  std::vector<std::size_t> sizes;
  std::vector<bool> lasts;
  std::thread other;
  bool other_written = false, other_done = false, waited_in_line = false;
  ai::register_step("probe", [&](ai::JobBatch& batch) {
    if (batch.budget_id != first.id) return;
    sizes.push_back(batch.transaction_ids.size());
    lasts.push_back(batch.last);
    if (sizes.size() == 1) {
      // A write to the other budget arrives while the first batch has the turn.
      other = std::thread([&] {
        svc.call("POST", second.path("/transactions"), token,
                 json{{"account_id", second.account},
                      {"date", "2025-03-03"},
                      {"amount", -250},
                      {"payee", "CORNER SHOP"}});
      });
      waited_in_line = eventually([&] { return svc.service().writers_waiting() > 0; });
    }
    if (batch.last) {
      // By the big job's last batch, that write is in (its job was queued with it) and the
      // other budget's job is done.
      auto theirs = store::jobs_of(batch.db, second.id);
      other_written = theirs.size() == 1;
      other_done = other_written && theirs[0].status == "done";
    }
  });
  import_rows(first, kRows);
  ASSERT_TRUE(eventually([&] { return idle(first) && idle(second); }));
  if (other.joinable()) other.join();
  EXPECT_TRUE(waited_in_line);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{ai::kJobBatchRows, ai::kJobBatchRows, 100}));
  EXPECT_EQ(lasts, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(other_written);
  EXPECT_TRUE(other_done);
  auto mine = jobs(first);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].status, "done");
  EXPECT_EQ(mine[0].attempts, 1);
}

TEST_F(JobBatchesTest, AFullDiskPutsTheJobBackToWaitAndItFinishesWhenThereIsRoom) {
  bool filled = false;
  // The database may grow no further from the job's first batch on: its changes have nowhere
  // to go.
  ai::register_step(
      "probe",
      [&](ai::JobBatch& batch) {
        if (filled) return;
        filled = true;
        auto count = batch.db.prepare("PRAGMA page_count");
        count.step();
        batch.db.exec_fixed(
            ("PRAGMA max_page_count = " + std::to_string(count.integer(0))).c_str());
      },
      ai::kRulesStep);
  import_rows(first, 300);
  // The job waits to be tried again: neither left running nor failed.
  ASSERT_TRUE(eventually([&] {
    auto all = jobs(first);
    return all.size() == 1 && all[0].status == "queued" && !all[0].error.empty();
  }));
  EXPECT_NE(jobs(first)[0].error.find("disk is full"), std::string::npos) << jobs(first)[0].error;
  {
    auto turn = svc.db().write();
    svc.db().exec_fixed("PRAGMA max_page_count = 1073741823");
  }
  ASSERT_TRUE(eventually([&] { return idle(first); }));
  auto all = jobs(first);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "done");
  EXPECT_EQ(all[0].progress, 300);
  // Every row was looked at: none of them has a category to go on, so all wait for one.
  auto turn = svc.db().read();
  EXPECT_EQ(store::needing_category(turn.db(), first.id, 1000).size(), 300u);
}

}  // namespace
}  // namespace tarvel
