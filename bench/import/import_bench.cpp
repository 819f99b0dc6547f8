// A 100,000-row CSV statement through the service, from upload to done (upload, then the
// columns for a layout not seen before), against the sqlite3 shell's .import of the same file
// into a plain table, measured in the same run and printed as a ratio.
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "server.h"
#include "statement_csv.h"
#include "store/db.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
constexpr int kRows = 100000;
constexpr int kRounds = 3;

// Processor time in milliseconds, of this process (all its threads: the service and its
// client) or of its finished children (the sqlite3 shell). The machine is shared, so time on
// the processor says more than time on the clock; both are printed.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  using namespace tarvel;
  char pattern[] = "/tmp/tarvel-import-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  ServiceConfig config;
  config.port = 0;
  config.db_path = dir + "/budget.sqlite";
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

  const std::string csv = bench::statement_csv(kRows);
  const std::string file = dir + "/statement.csv";
  std::ofstream(file, std::ios::binary) << csv;
  httplib::Client http("127.0.0.1", service.port());
  http.set_read_timeout(600);
  http.set_write_timeout(600);
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  const std::string base = "/api/b/" + budget;

  std::vector<double> via_service, via_shell, cpu_service, cpu_shell;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh account each round, so that every row is new; the layout is forgotten, so each
    // round also sends the columns.
    const std::string account = new_id("a");
    {
      auto lock = service.db().lock();
      service.db().prepare("DELETE FROM import_layouts").run();
      service.db()
          .prepare(
              "INSERT INTO accounts (id, budget_id, name, kind, opening_pence, opening_date, "
              "created_at) VALUES (?, ?, ?, 'current', 100000, '2015-12-31', 'now')")
          .bind(1, account)
          .bind(2, budget)
          .bind(3, "Bench " + std::to_string(round))
          .run();
    }
    auto start = Clock::now();
    double cpu_start = cpu_ms(RUSAGE_SELF);
    auto up = http.Post(base + "/imports?account=" + account + "&name=statement.csv", auth, csv,
                        "text/csv");
    if (!up || up->status != 200) {
      std::fprintf(stderr, "upload failed: %s\n", up ? up->body.c_str() : "no answer");
      return 1;
    }
    json reply = json::parse(up->body);
    if (reply["status"] == "mapping") {
      auto detail = http.Get(base + "/imports/" + std::string(reply["id"]), auth);
      json suggested = json::parse(detail->body)["import"]["mapping"]["suggested"];
      auto mapped = http.Post(base + "/imports/" + std::string(reply["id"]) + "/mapping", auth,
                              json{{"mapping", suggested}}.dump(), "application/json");
      reply = json::parse(mapped->body);
    }
    via_service.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu_service.push_back(cpu_ms(RUSAGE_SELF) - cpu_start);
    if (reply["status"] != "done" || reply["stats"]["added"] != kRows) {
      std::fprintf(stderr, "import not done: %s\n", reply.dump().c_str());
      return 1;
    }

    const std::string plain = dir + "/plain-" + std::to_string(round) + ".sqlite";
    const std::string command = "sqlite3 " + plain +
                                " 'CREATE TABLE t (date TEXT, description TEXT, amount TEXT, "
                                "balance TEXT)' '.import --csv --skip 1 " +
                                file + " t'";
    start = Clock::now();
    cpu_start = cpu_ms(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "sqlite3 .import failed\n");
      return 1;
    }
    via_shell.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu_shell.push_back(cpu_ms(RUSAGE_CHILDREN) - cpu_start);
  }
  service.stop();
  server.join();
  std::filesystem::remove_all(dir);

  double ours = median(via_service), shell = median(via_shell);
  double ours_cpu = median(cpu_service), shell_cpu = median(cpu_shell);
  std::printf("CSV statement of %d rows, median of %d rounds\n", kRows, kRounds);
  std::printf("%-40s %12s %12s\n", "", "clock ms", "processor ms");
  std::printf("%-40s %12.0f %12.0f\n", "service: upload to done", ours, ours_cpu);
  std::printf("%-40s %12.0f %12.0f\n", "sqlite3 shell: .import into a table", shell, shell_cpu);
  std::printf("%-40s %11.2fx %11.2fx\n", "ratio", ours / shell, ours_cpu / shell_cpu);
  return 0;
}
