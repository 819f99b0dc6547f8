// The AI's job queue: steps run in their order in the database transaction of each batch of
// the job, a failing step keeps nothing, and a job cut short by kill -9 goes on at the next
// start from its first batch not committed, without applying anything twice.
#include "ai/job_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "people/admin.h"
#include "store/ai/ai_store.h"
#include "store/ai/jobs_store.h"
#include "store/change_log.h"
#include "testing/test_service.h"

// POSIX leaves this declaration to the program; posix_spawn is handed it below so that the service
// inherits the test's environment.
extern char** environ;

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// gtest builds this fixture anew for each test, so service, budget and jobs start fresh, while
// registered steps belong to the process and outlast it.
class JobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.personal_budget(token);
    svc.call("POST", b("/terms"), token, json{{"accept", true}});
    svc.call("POST", b("/setup"), token, json{{"month_start", 1}, {"starter", false}});
    account = svc.call("POST", b("/accounts"), token, json{{"name", "Current"}}).body["id"];
    groceries = svc.call("POST", b("/categories"), token, json{{"name", "Groceries"}}).body["id"];
  }
  // The steps may hold references to a test's local variables, which are gone once its body
  // returns. So a test must put each name it registers in `added`, to have it replaced here.
  void TearDown() override {
    // Steps are the process's own; the ones a test added go quiet again.
    for (const auto& name : added) ai::register_step(name, [](ai::JobBatch&) {});
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  std::string add_tx(const std::string& payee) {
    return svc
        .call("POST", b("/transactions"), token,
              json{{"account_id", account},
                   {"date", "2025-03-03"},
                   {"amount", -100},
                   {"payee", payee}})
        .body["id"];
  }
  // Gives up after 3000 looks 10 ms apart, so no sooner than 30 seconds. FAIL leaves only this
  // function; the calling test goes on to its own checks.
  void wait_for_ai() {
    for (int i = 0; i < 3000; ++i) {
      if (svc.call("GET", b("/jobs"), token).body["working"] == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the AI never finished";
  }
  // Goes to the store rather than over HTTP, to get at each job's status, attempts and error. The
  // read turn is held until the list has been built.
  std::vector<store::JobRecord> jobs() {
    auto turn = svc.db().read();
    return store::jobs_of(turn.db(), budget);
  }

  TestService svc{TestService::with_ai()};
  std::string token, budget, account, groceries;
  std::vector<std::string> added;
};

TEST_F(JobQueueTest, StepsRunInTheirOrderAfterTheCategorisingOnTheNewTransactions) {
  std::vector<std::string> seen;
  std::vector<std::string> batch;
  added = {"probe-late", "probe-first"};
  // Registered without a position, this step is expected behind "categorise", although it is added
  // before "probe-first": the position decides, not the order of registering.
  ai::register_step("probe-late", [&](ai::JobBatch& job) {
    seen.push_back("late");
    batch = job.transaction_ids;
    // The categorising before it has marked what it could not place.
    auto fields = store::category_fields(job.db, job.budget_id, job.transaction_ids.at(0));
    EXPECT_EQ(fields->review, store::kNeedsCategory);
  });
  ai::register_step(
      "probe-first", [&](ai::JobBatch&) { seen.push_back("first"); }, ai::kRulesStep);
  auto names = ai::step_names();
  EXPECT_LT(std::find(names.begin(), names.end(), "probe-first"),
            std::find(names.begin(), names.end(), "categorise"));
  EXPECT_LT(std::find(names.begin(), names.end(), "categorise"),
            std::find(names.begin(), names.end(), "probe-late"));

  // The budget has no history and these words mean nothing, so the categorising has nothing to
  // place the payee by and must mark it.
  std::string id = add_tx("QZXV 9183 KLMW");
  // The steps fill `seen` and `batch` without a lock, so both are read only once the AI reports
  // that it has stopped working.
  wait_for_ai();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "late"}));
  EXPECT_EQ(batch, std::vector<std::string>{id});
  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "done");
  EXPECT_EQ(all[0].attempts, 1);
}

TEST_F(JobQueueTest, AFailingStepBeforeTheLaterOnesKeepsNothingOfTheJob) {
  added = {"breaks"};
  // At the position kMatchStep a throw fails the whole job. The next test's step, registered
  // without a position, costs only its own writes.
  ai::register_step(
      "breaks", [](ai::JobBatch&) { throw std::runtime_error("broken step"); }, ai::kMatchStep);
  std::string id = add_tx("QZXV 9183 KLMW");
  wait_for_ai();
  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "failed");
  EXPECT_EQ(all[0].error, "broken step");
  // It was tried again before it was given up.
  EXPECT_EQ(all[0].attempts, 3);
  // The categorising step ran before it, but nothing of it was kept.
  Answer t = svc.call("GET", b("/transactions/" + id), token);
  // The same payee ends with kNeedsCategory in the next test, so an empty mark here shows that the
  // categorising was rolled back with the job.
  EXPECT_EQ(t.body["transaction"]["review"], "");
  EXPECT_EQ(svc.call("GET", b("/review/count"), token).body["count"], 0);
}

TEST_F(JobQueueTest, AFailingDetectorLosesOnlyItsOwnWritesAndTheNextJobStillRuns) {
  added = {"breaks-late", "after-it"};
  int runs = 0;
  ai::register_step("breaks-late", [](ai::JobBatch& job) {
    // Writes before it throws, so that there is something to undo: if this write were kept,
    // "half-done" would stand where kNeedsCategory is expected.
    store::set_review_mark(job.db, job.transaction_ids.at(0), "half-done");
    throw std::runtime_error("broken detector");
  });
  ai::register_step("after-it", [&](ai::JobBatch&) { ++runs; });
  std::string first = add_tx("QZXV 9183 KLMW");
  // Waiting before the second transaction is added keeps the two apart, so that each gets its own
  // job, as the size of 2 below expects.
  wait_for_ai();
  std::string second = add_tx("QZXV 9183 KLMW");
  wait_for_ai();
  auto all = jobs();
  ASSERT_EQ(all.size(), 2u);
  for (const auto& job : all) {
    EXPECT_EQ(job.status, "done");
    // The job counts as done, yet keeps the error with the step's name in front; a job that fails
    // outright, as above, records the bare message.
    EXPECT_EQ(job.error, "breaks-late: broken detector");
  }
  // One run for each job: the step behind the broken one is still reached both times.
  EXPECT_EQ(runs, 2);
  // The categorising before it stands; the detector's half-made write does not.
  for (const auto& id : {first, second}) {
    Answer t = svc.call("GET", b("/transactions/" + id), token);
    EXPECT_EQ(t.body["transaction"]["review"], store::kNeedsCategory);
  }
  EXPECT_EQ(svc.call("GET", b("/review/count"), token).body["count"], 2);
}

TEST_F(JobQueueTest, NoJobIsQueuedForATransactionThatArrivesWithItsCategory) {
  svc.call("POST", b("/transactions"), token,
           json{{"account_id", account},
                {"date", "2025-03-03"},
                {"amount", -100},
                {"payee", "SHOP"},
                {"category_id", groceries}});
  // Finished jobs stay in this list, as the tests above show, so an empty one means that none was
  // queued, not that one has already run.
  EXPECT_TRUE(jobs().empty());
}

// --- the real service binary, stopped with kill -9 in the middle of a job -------------------

// The service binary running on a database file; killed when it goes out of scope.
class Child {
 public:
  // Port 0 lets the system choose a free port, so the service's first output has to be read to
  // learn which one it got.
  explicit Child(const std::string& db_path) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all = {TARVEL_SERVICE_BINARY, "--port", "0", "--db", db_path};
    // These pointers lead into the strings of `all`, which must stay alive and unchanged until the
    // spawn; the null at the end marks where the arguments stop.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start the service binary");
    out_ = fds[0];
    std::string said;
    std::array<char, 256> buf;
    ssize_t n = 0;
    // The parent has closed its own copy of the write end, so a service that dies before printing
    // a line gives end of file here instead of a read that blocks for good.
    while (said.find('\n') == std::string::npos && (n = ::read(out_, buf.data(), buf.size())) > 0) {
      said.append(buf.data(), static_cast<std::size_t>(n));
    }
    auto colon = said.rfind(':');
    if (said.find("listening on") == std::string::npos || colon == std::string::npos) {
      throw std::runtime_error("the service did not start: " + said);
    }
    // stoi stops at the first character that is not a digit: from output ending in ":40123" and a
    // newline it reads 40123.
    port_ = std::stoi(said.substr(colon + 1));
  }
  ~Child() {
    if (pid_ > 0) end(SIGKILL);
    ::close(out_);
  }
  // A copy would signal the same process and close the same descriptor a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the process to be gone, so the database file can be opened afterwards without it.
  // Clearing pid_ keeps the destructor from signalling a number the system may have given to
  // another process. The result is the raw wait status: 0 only for a normal exit with code 0.
  int end(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  json call(const std::string& method, const std::string& path, const std::string& token,
            const std::optional<json>& body = std::nullopt,
            const std::string& content_type = "application/json", int* status = nullptr) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    // A JSON string is sent as its bare text, which is how the CSV goes out; dump() would put
    // quotes around it and escape its newlines.
    std::string text = body ? (body->is_string() ? body->get<std::string>() : body->dump()) : "";
    httplib::Result r = method == "GET"   ? client.Get(path, headers)
                        : method == "PUT" ? client.Put(path, headers, text, content_type)
                                          : client.Post(path, headers, text, content_type);
    if (!r) throw std::runtime_error("no answer to " + path);
    if (status) *status = r->status;
    // With exceptions off, an answer that is not JSON becomes a discarded value instead of a
    // throw.
    return json::parse(r->body, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

std::vector<ChangeRecord> categorise_changes(Db& db, const std::string& budget) {
  ChangeFilters f;
  f.kind = "categorise";
  return list_changes(db, budget, f);
}

// Runs the admin command inside the test process. The trailing newline has to go, because the
// printed token is put into a header as it stands.
std::string admin(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  if (run_admin(args, out, err) != 0) throw std::runtime_error(err.str());
  std::string text = out.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(JobRestartTest, AJobCutShortByKillGoesOnAtTheNextStartAndAppliesNothingTwice) {
  char dir[] = "/tmp/tarvel-ai-kill-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so `dir` has to be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string db_path = std::string(dir) + "/budget.sqlite";
  admin({"user", "add", "--db", db_path, "--email", "kill@example.com", "--name", "Kim"});
  const std::string token = admin({"token", "--db", db_path, "--email", "kill@example.com"});

  // A large statement, so that its job takes a while: half of it a payee the budget knows.
  constexpr int kRows = 20000;
  std::string csv = "Date,Description,Amount\n";
  // Days run from 01 to 28, valid in any month: i = 8 gives "09", i = 9 gives "10", i = 28 starts
  // again at "01". The amount grows with i, so no two rows are alike.
  for (int i = 0; i < kRows; ++i) {
    csv += "2025-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "," +
           (i % 2 ? "ACME FOODS" : "SHOP " + std::to_string(i)) + ",-" + std::to_string(100 + i) +
           "\n";
  }
  std::string budget, job_id;
  int killed_status = 0;
  bool seen_running = false;
  {
    Child first(db_path);
    budget = first.call("GET", "/api/me", token)["budgets"][0]["id"];
    const std::string b = "/api/b/" + budget;
    first.call("POST", b + "/terms", token, json{{"accept", true}});
    first.call("POST", b + "/setup", token, json{{"month_start", 1}, {"starter", false}});
    std::string account = first.call("POST", b + "/accounts", token, json{{"name", "Bank"}})["id"];
    std::string groceries =
        first.call("POST", b + "/categories", token, json{{"name", "Groceries"}})["id"];
    first.call("PUT", b + "/settings", token, json{{"ai_auto", true}, {"ai_threshold", 0.5}});
    // These teach the budget the payee. They arrive with their category and so queue no job, which
    // leaves the import's job as the only one, as all[0] relies on.
    for (int i = 0; i < 9; ++i) {
      first.call("POST", b + "/transactions", token,
                 json{{"account_id", account},
                      {"date", "2025-02-0" + std::to_string(i + 1)},
                      {"amount", -250},
                      {"payee", "ACME FOODS"},
                      {"category_id", groceries}});
    }
    json up = first.call("POST", b + "/imports?account=" + account + "&name=big.csv", token,
                         json(csv), "text/csv");
    std::string import_id = up["id"];
    json suggested = first.call("GET", b + "/imports/" + import_id, token)["import"]["mapping"];
    json mapped = first.call("POST", b + "/imports/" + import_id + "/mapping", token,
                             json{{"mapping", suggested["suggested"]}});
    ASSERT_EQ(mapped["status"], "done") << mapped.dump();
    // Stopped hard the moment its job is seen running with a batch or more committed.
    Db watch(db_path);
    for (int i = 0; i < 100000 && !seen_running; ++i) {
      auto turn = watch.write();
      auto all = store::jobs_of(watch, budget);
      // A job already done can no longer be cut short; seen_running stays false and the last check
      // of the test reports it.
      if (all.empty() || all[0].status == "done") break;
      seen_running = all[0].status == "running" && all[0].progress > 0;
    }
    killed_status = first.end(SIGKILL);
  }
  EXPECT_TRUE(WIFSIGNALED(killed_status));
  std::int64_t kept = 0;
  {
    Db db(db_path);
    auto all = store::jobs_of(db, budget);
    ASSERT_EQ(all.size(), 1u);
    job_id = all[0].id;
    if (seen_running) {
      // SIGKILL cannot be caught, so the service had no chance to record a stop and the job still
      // reads as running.
      EXPECT_EQ(all[0].status, "running");
      // Its committed batches were kept, and exactly them: the transactions looked at so far
      // are the job's progress.
      kept = all[0].progress;
      EXPECT_GT(kept, 0);
      EXPECT_LT(kept, kRows);
      // Each transaction looked at either has a categorise change or needs a category, so the two
      // counts add up to the progress. The limit of twice kRows is there so that it cannot cut the
      // list short.
      EXPECT_EQ(static_cast<std::int64_t>(categorise_changes(db, budget).size() +
                                          store::needing_category(db, budget, kRows * 2).size()),
                kept);
    }
  }
  {
    // Nothing asks for the job again: starting on the same file has to be enough to take it up.
    Child second(db_path);
    for (int i = 0; i < 60000; ++i) {
      if (second.call("GET", "/api/b/" + budget + "/jobs", token)["working"] == false) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more because the loop also ends when its 60000 looks run out.
    EXPECT_EQ(second.call("GET", "/api/b/" + budget + "/jobs", token)["working"], false);
    EXPECT_EQ(second.end(SIGTERM), 0);
  }
  Db db(db_path);
  auto all = store::jobs_of(db, budget);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "done");
  // The start that was killed counts as an attempt, and the one that finished the job is the
  // second.
  EXPECT_EQ(all[0].attempts, seen_running ? 2 : 1);
  // Every transaction of the statement was looked at exactly once.
  std::map<std::string, int> per_transaction;
  for (const auto& c : categorise_changes(db, budget)) {
    ++per_transaction[c.target_id];
  }
  std::size_t needing = store::needing_category(db, budget, kRows * 2).size();
  for (const auto& [id, n] : per_transaction) ASSERT_EQ(n, 1) << id;
  // The loop above rules out a transaction handled twice; this sum rules out one left out. The
  // nine taught by hand have neither a categorise change nor a missing category, so they do not
  // count.
  EXPECT_EQ(per_transaction.size() + needing, static_cast<std::size_t>(kRows));
  std::filesystem::remove_all(dir);
  // A run too quick to be interrupted fails here rather than passing without having tested a
  // restart.
  EXPECT_TRUE(seen_running) << "the job finished before it could be stopped";
}

}  // namespace
}  // namespace tarvel
