// Another budget's small writes beside one budget's long work (not part of the tests): the p99
// of the other budget's writes with nothing beside them, then beside
//   upload   a 100,000-row statement being added
//   apply    one rule of 2,000 applied to the 10,000 rows it wins for
//   long     the same with 200-character rules and 500-character payees: the other 1,999
//            rules nearly fit every row, the worst case of a plain search
// each printed with its ratio to the first. The aim: every p99 under a second.
// Run: fair_bench [upload|apply|long] [rows of the upload]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_service.h"

namespace {

using bench::Bench;
using bench::day;
using bench::ms_since;
using bench::quantile;
using bench::report;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kAloneWrites = 400;

double alone_p99() {
  Bench bench(false);
  const auto times = bench.others_alone(kAloneWrites);
  report("nothing beside", 0, times);
  return quantile(times, 0.99);
}

std::string statement(int rows, const char* payee) {
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < rows; ++i) {
    csv += day(i / 300) + "," + payee + " " + std::to_string(i) + ",-" +
           std::to_string(100 + i % 997) + "\n";
  }
  return csv;
}

double upload_p99(int rows) {
  Bench bench(false);
  const std::string csv = statement(rows, "CARD PAYMENT TO SHOP");
  double ms = 0;
  auto others = bench.while_others_write([&] {
    auto start = Clock::now();
    json done = bench.import(csv);
    ms = ms_since(start);
    if (done.value("status", "") != "done")
      std::fprintf(stderr, "upload: %s\n", done.dump().c_str());
  });
  const std::string what = "upload: " + std::to_string(rows) + "-row statement";
  report(what.c_str(), ms, others);
  return quantile(others, 0.99);
}

std::string letters(std::mt19937& random, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += i % 7 == 6 ? ' ' : static_cast<char>('a' + random() % 26);
  }
  return out;
}

// 1,999 rules that win for nothing, a 10,000-row statement, then the rule that wins for all of
// it, applied while the other budget writes.
double apply_p99(bool long_texts) {
  Bench bench(false);
  std::mt19937 random(7);
  json cats = bench.call(0, "GET", "/categories");
  const std::string category = cats["categories"][0]["id"];
  for (int i = 0; i < 1999; ++i) {
    const std::string text = long_texts ? std::string(190, 'a') + letters(random, 10)
                                        : "NOWHERE PLACE " + std::to_string(i);
    bench.call(0, "POST", "/rules",
               json{{"text", text},
                    {"op", "contains"},
                    {"direction", "any"},
                    {"category_id", category},
                    {"account_id", nullptr}});
  }
  const std::string payee =
      long_texts ? "CARD PAYMENT TO " + std::string(480, 'a') : "CARD PAYMENT TO SHOP";
  bench.import(statement(10000, payee.c_str()));
  json rule = bench.call(0, "POST", "/rules",
                         json{{"text", "CARD PAYMENT"},
                              {"op", "contains"},
                              {"direction", "any"},
                              {"category_id", category},
                              {"account_id", nullptr}});
  double ms = 0;
  json answer;
  auto others = bench.while_others_write([&] {
    auto start = Clock::now();
    answer = bench.call(0, "POST", "/rules/" + std::string(rule["id"]) + "/apply", json::object());
    ms = ms_since(start);
  });
  const std::string what = std::string(long_texts ? "long" : "apply") + ": one of 2,000 rules to " +
                           std::to_string(answer.value("applied", 0)) + " rows";
  report(what.c_str(), ms, others);
  return quantile(others, 0.99);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
  const double alone = alone_p99();
  if (only.empty() || only == "upload") {
    const double p99 = upload_p99(rows);
    std::printf("%-48s %10.2fx\n", "upload: others' p99 / nothing beside", p99 / alone);
  }
  if (only.empty() || only == "apply") {
    const double p99 = apply_p99(false);
    std::printf("%-48s %10.2fx\n", "apply: others' p99 / nothing beside", p99 / alone);
  }
  if (only.empty() || only == "long") {
    const double p99 = apply_p99(true);
    std::printf("%-48s %10.2fx\n", "long: others' p99 / nothing beside", p99 / alone);
  }
  return 0;
}
