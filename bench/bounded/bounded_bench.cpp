// Long work against everyone else's writes (not part of the tests). Each case runs on a fresh
// service with the AI on, while a second budget makes small writes one after another; it prints
// how long the long work took and the other budget's write times (median, p99, longest), and
// the long work's cost per row at two sizes, as ratios:
//   rules    2,000 rules of 200 characters; 1,500 rows of 500-character payees, all nearly alike
//            (the worst case of a plain search): the AI job after their import, then applying
//            one rule
//   twins    a second 5,000-row statement with the dates and amounts of the first, other text
//   job      the AI job of a 2,000-row and of a 50,000-row import (time per row, and the ratio)
//   stop     how long the service takes to stop in the middle of the 50,000-row job
// Run: bounded_bench [rules|twins|job|stop] [rows of the large job]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "people/auth.h"
#include "people/budgets.h"
#include "server.h"
#include "store/db.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

std::string day(int i) {
  char date[16];
  std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + (i / 28) % 12, 1 + i % 28);
  return date;
}

// A service on a fresh database with two users' budgets, each with an account and a category.
class Bench {
 public:
  Bench() {
    char pattern[] = "/tmp/tarvel-bounded-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    tarvel::ServiceConfig config;
    config.port = 0;
    config.ai = true;
    config.db_path = dir_ + "/budget.sqlite";
    service_ = std::make_unique<tarvel::Service>(config);
    for (const char* who : {"main", "other"}) {
      auto& db = service_->db();
      auto lock = db.lock();
      tarvel::Transaction tx(db);
      std::string user = tarvel::find_or_create_user(db, std::string(who) + "@example.com", who);
      budgets_.push_back(tarvel::ensure_personal_budget(db, user));
      tokens_.push_back(tarvel::create_session(db, user, "bearer", "bench"));
      tx.commit();
    }
    service_->bind();
    server_ = std::thread([this] { service_->run(); });
    for (int b = 0; b < 2; ++b) {
      call(b, "POST", "/terms", json{{"accept", true}});
      call(b, "POST", "/setup", json{{"month_start", 1}, {"starter", false}});
      accounts_.push_back(call(b, "POST", "/accounts",
                               json{{"name", "Current"},
                                    {"kind", "current"},
                                    {"opening_pence", 0},
                                    {"opening_date", "2020-01-01"}})["id"]);
      categories_.push_back(call(b, "POST", "/categories", json{{"name", "Shopping"}})["id"]);
    }
  }
  ~Bench() {
    stop();
    std::filesystem::remove_all(dir_);
  }
  // Stops the service (its AI worker too) and answers how long that took.
  double stop() {
    if (!service_) return 0;
    auto start = Clock::now();
    service_->stop();
    server_.join();
    service_.reset();
    return ms_since(start);
  }

  json call(int b, const std::string& method, const std::string& rest,
            const std::optional<json>& body = std::nullopt, int* status = nullptr,
            const std::string& raw = "", const std::string& type = "application/json") {
    httplib::Client http("127.0.0.1", service_->port());
    http.set_read_timeout(3600);
    http.set_write_timeout(3600);
    httplib::Headers auth = {{"Authorization", "Bearer " + tokens_[b]}};
    const std::string path = "/api/b/" + budgets_[b] + rest;
    const std::string text = body ? body->dump() : raw;
    const std::string content = body ? "application/json" : type;
    httplib::Result r = method == "GET"     ? http.Get(path, auth)
                        : method == "PATCH" ? http.Patch(path, auth, text, content)
                        : method == "PUT"   ? http.Put(path, auth, text, content)
                                            : http.Post(path, auth, text, content);
    if (!r) {
      std::fprintf(stderr, "no answer to %s\n", path.c_str());
      std::exit(1);
    }
    if (status) *status = r->status;
    return json::parse(r->body, nullptr, false);
  }

  // Imports a CSV statement into the main budget (giving its columns when asked).
  json import(const std::string& csv) {
    json up = call(0, "POST", "/imports?account=" + std::string(accounts_[0]) + "&name=s.csv",
                   std::nullopt, nullptr, csv, "text/csv");
    if (up.value("status", "") == "mapping") {
      const std::string id = up["id"];
      json got = call(0, "GET", "/imports/" + id);
      up = call(0, "POST", "/imports/" + id + "/mapping",
                json{{"mapping", got["import"]["mapping"]["suggested"]}});
    }
    return up;
  }
  void wait_for_ai() {
    while (call(0, "GET", "/jobs")["working"] != false) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The other budget's small writes, one after another, while `work` runs.
  template <typename Work>
  std::vector<double> while_others_write(Work work) {
    std::atomic<bool> done{false};
    std::vector<double> times;
    std::thread writer([&] {
      for (int i = 0; !done; ++i) {
        auto start = Clock::now();
        call(1, "POST", "/transactions",
             json{{"account_id", accounts_[1]},
                  {"date", "2025-03-03"},
                  {"amount", -100 - i},
                  {"payee", "CORNER SHOP"},
                  {"category_id", categories_[1]}});
        times.push_back(ms_since(start));
      }
    });
    work();
    done = true;
    writer.join();
    return times;
  }

 private:
  std::string dir_;
  std::unique_ptr<tarvel::Service> service_;
  std::thread server_;
  std::vector<std::string> budgets_, tokens_;
  std::vector<json> accounts_, categories_;
};

void report(const char* what, double ms, const std::vector<double>& others) {
  std::printf(
      "%-48s %10.0f ms   others' writes: %5zu, median %7.1f ms, p99 %8.1f ms, max %8.1f ms\n", what,
      ms, others.size(), quantile(others, 0.5), quantile(others, 0.99),
      others.empty() ? 0.0 : *std::max_element(others.begin(), others.end()));
  std::fflush(stdout);
}

std::string letters(std::mt19937& random, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += i % 7 == 6 ? ' ' : static_cast<char>('a' + random() % 26);
  }
  return out;
}

void rules_case() {
  Bench bench;
  std::mt19937 random(7);
  json cats = bench.call(0, "GET", "/categories");
  const std::string category = cats["categories"][0]["id"];
  std::string first_rule;
  for (int i = 0; i < 2000; ++i) {
    // Words that nearly fit everywhere: a plain search tries each of them at every place.
    json r = bench.call(0, "POST", "/rules",
                        json{{"text", std::string(190, 'a') + letters(random, 10)},
                             {"op", "contains"},
                             {"direction", "any"},
                             {"category_id", category},
                             {"account_id", nullptr}});
    if (i == 0) first_rule = r["id"];
  }
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < 1500; ++i) {
    csv += day(i) + "," + std::string(490, 'a') + letters(random, 10) + ",-" +
           std::to_string(100 + i) + "\n";
  }
  double job_ms = 0;
  auto others = bench.while_others_write([&] {
    auto start = Clock::now();
    bench.import(csv);
    bench.wait_for_ai();
    job_ms = ms_since(start);
  });
  report("rules: import + AI job of 1,500 long rows", job_ms, others);
  double apply_ms = 0;
  others = bench.while_others_write([&] {
    auto start = Clock::now();
    bench.call(0, "POST", "/rules/" + first_rule + "/apply", json::object());
    apply_ms = ms_since(start);
  });
  report("rules: apply one of 2,000 to 1,500 long rows", apply_ms, others);
}

void twins_case() {
  Bench bench;
  auto statement = [](const char* text) {
    std::string csv = "Date,Description,Amount\n";
    for (int i = 0; i < 5000; ++i) {
      csv += day(i % 60) + "," + text + " " + std::to_string(i) + ",-" +
             std::to_string(100 + i % 13) + "\n";
    }
    return csv;
  };
  bench.import(statement("FIRST SHOP"));
  bench.wait_for_ai();
  double ms = 0;
  auto others = bench.while_others_write([&] {
    auto start = Clock::now();
    bench.import(statement("OTHER PLACE"));
    ms = ms_since(start);
  });
  report("twins: second 5,000-row statement, upload", ms, others);
}

std::string rows_csv(int rows) {
  std::string csv = "Date,Description,Amount\n";
  const char* payees[] = {"TESCO STORES", "OCTOPUS ENERGY", "PRET A MANGER", "TRAINLINE",
                          "AMAZON",       "SALARY ACME",    "COUNCIL TAX",   "SAINSBURYS"};
  for (int i = 0; i < rows; ++i) {
    csv += day(i / 40) + "," + payees[i % 8] + " " + std::to_string(i) + ",-" +
           std::to_string(100 + i % 997) + "\n";
  }
  return csv;
}

double job_case(int rows, bool stop_midway) {
  Bench bench;
  const std::string csv = rows_csv(rows);
  double ms = 0;
  auto others = bench.while_others_write([&] {
    auto start = Clock::now();
    bench.import(csv);
    if (stop_midway) {
      // Stops once the job has had a few seconds.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      return;
    }
    bench.wait_for_ai();
    ms = ms_since(start);
  });
  if (stop_midway) {
    std::printf("%-48s %10.0f ms\n", "stop: the service, mid-way through the job", bench.stop());
    return 0;
  }
  const std::string what = "job: import + AI job of " + std::to_string(rows) + " rows";
  report(what.c_str(), ms, others);
  return ms / rows;
}

}  // namespace

int main(int argc, char** argv) {
  // Which case (all when none), and the rows of the large job (50,000 when not given).
  const std::string only = argc > 1 ? argv[1] : "";
  const int large_rows = argc > 2 ? std::atoi(argv[2]) : 50000;
  if (only.empty() || only == "rules") rules_case();
  if (only.empty() || only == "twins") twins_case();
  if (only.empty() || only == "job") {
    const double small = job_case(2000, false);
    const double large = job_case(large_rows, false);
    std::printf("%-48s %10.2fx\n", "job: time per row, large / 2,000 rows", large / small);
  }
  if (only.empty() || only == "stop") job_case(large_rows, true);
  return 0;
}
