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

#include "bench_service.h"

namespace {

using bench::Bench;
using bench::day;
using bench::ms_since;
using bench::report;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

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
