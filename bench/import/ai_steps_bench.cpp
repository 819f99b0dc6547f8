// The AI job after a statement, step by step (not part of the tests): a 100,000-row CSV
// statement of ten years and the last 2,000 rows of the same file, each uploaded into a fresh
// budget and its job run to the end. Prints each step's time per row at both sizes and their
// ratio (1.0 is linear), and the whole job's time.
// Run: ai_steps_bench [rows of the large statement]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ai/job_queue.h"
#include "base/dates.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "server.h"
#include "statement_csv.h"
#include "store/db.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
constexpr int kSmallRows = 2000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct JobTimes {
  int rows = 0;
  double upload_ms = 0;
  double job_ms = 0;
  std::map<std::string, double> step_ms;
  std::vector<std::string> order;
};

// The last `rows` rows of the statement, under its header.
std::string last_rows(const std::string& csv, int rows) {
  std::size_t header_end = csv.find('\n') + 1;
  std::size_t at = csv.size() - 1;
  for (int n = 0; n <= rows && at > header_end; --at) {
    if (csv[at - 1] == '\n' && ++n == rows) break;
  }
  return csv.substr(0, header_end) + csv.substr(at);
}

json call(httplib::Client& http, const httplib::Headers& auth, const std::string& method,
          const std::string& path, const std::string& body = "",
          const std::string& type = "application/json") {
  auto r = method == "GET" ? http.Get(path, auth) : http.Post(path, auth, body, type);
  if (!r || r->status >= 300) {
    std::fprintf(stderr, "%s %s: %s\n", method.c_str(), path.c_str(),
                 r ? r->body.c_str() : "no answer");
    std::exit(1);
  }
  return json::parse(r->body);
}

JobTimes run(const std::string& csv, int rows) {
  using namespace tarvel;
  char pattern[] = "/tmp/tarvel-ai-steps-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  ServiceConfig config;
  config.port = 0;
  config.db_path = dir + "/budget.sqlite";
  config.ai = false;  // the job is run here, step by step
  Service service(config);
  std::string token, budget;
  {
    Db& db = service.db();
    auto lock = db.lock();
    Transaction tx(db);
    std::string user = find_or_create_user(db, "bench@example.com", "Bench");
    budget = ensure_personal_budget(db, user);
    token = create_session(db, user, "bearer", "bench");
    tx.commit();
  }
  service.bind();
  std::thread server([&] { service.run(); });
  httplib::Client http("127.0.0.1", service.port());
  http.set_read_timeout(3600);
  http.set_write_timeout(3600);
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  const std::string base = "/api/b/" + budget;
  call(http, auth, "POST", base + "/terms", json{{"accept", true}}.dump());
  call(http, auth, "POST", base + "/setup", json{{"month_start", 1}, {"starter", true}}.dump());
  const std::string account = call(http, auth, "POST", base + "/accounts",
                                   json{{"name", "Current"},
                                        {"kind", "current"},
                                        {"opening_pence", 100000},
                                        {"opening_date", "2000-01-01"}}
                                       .dump())["id"];
  // Jobs are queued only for a worker; this one is the bench itself.
  store::job_worker_started();
  JobTimes times;
  times.rows = rows;
  auto start = Clock::now();
  json reply = call(http, auth, "POST", base + "/imports?account=" + account + "&name=s.csv", csv,
                    "text/csv");
  if (reply["status"] == "mapping") {
    const std::string id = reply["id"];
    json got = call(http, auth, "GET", base + "/imports/" + id);
    reply = call(http, auth, "POST", base + "/imports/" + id + "/mapping",
                 json{{"mapping", got["import"]["mapping"]["suggested"]}}.dump());
  }
  times.upload_ms = ms_since(start);
  if (reply["status"] != "done" || reply["stats"]["added"] != rows) {
    std::fprintf(stderr, "import not done: %s\n", reply.dump().c_str());
    std::exit(1);
  }

  // Each step again under its own name, wrapped in a clock; put back as it was at the end.
  const auto steps = ai::registered_steps();
  for (const auto& step : steps) {
    times.order.push_back(step.name);
    ai::register_step(
        step.name,
        [&times, step](ai::JobBatch& batch) {
          auto at = Clock::now();
          step.run(batch);
          times.step_ms[step.name] += ms_since(at);
        },
        step.order);
  }
  {
    Db& db = service.db();
    auto lock = db.lock();
    auto find = db.prepare("SELECT id FROM jobs WHERE budget_id = ? AND kind = ?");
    find.bind(1, budget).bind(2, store::kNewTransactionsJob);
    const std::string job = find.step() ? find.text(0) : "";
    start = Clock::now();
    ai::run_job(db, job);
    times.job_ms = ms_since(start);
  }
  for (const auto& step : steps) ai::register_step(step.name, step.run, step.order);
  store::job_worker_stopped();
  service.stop();
  server.join();
  std::filesystem::remove_all(dir);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  // Ten years up to last December, so that the last year's look at the whole budget has a
  // year of rows at either size.
  const std::string csv = bench::statement_csv(rows, tarvel::today().year - 10);
  const JobTimes small = run(last_rows(csv, kSmallRows), kSmallRows);
  const JobTimes large = run(csv, rows);
  std::printf("AI job after a CSV statement: %d rows against the last %d of them\n", rows,
              kSmallRows);
  std::printf("%-28s %14s %14s %8s\n", "", "us/row small", "us/row large", "ratio");
  auto line = [&](const std::string& what, double a, double b) {
    double pa = a * 1000 / small.rows, pb = b * 1000 / large.rows;
    std::printf("%-28s %14.1f %14.1f %7.2fx\n", what.c_str(), pa, pb, pa > 0 ? pb / pa : 0);
  };
  line("upload to rows stored", small.upload_ms, large.upload_ms);
  for (const auto& name : large.order) {
    line("step " + name, small.step_ms.count(name) ? small.step_ms.at(name) : 0,
         large.step_ms.count(name) ? large.step_ms.at(name) : 0);
  }
  line("whole job", small.job_ms, large.job_ms);
  std::printf("whole job at %d rows: %.1f s (aim: 60 s)\n", rows, large.job_ms / 1000);
  return 0;
}
