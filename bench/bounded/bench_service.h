// For the benches of long work: a real service on a fresh database with two users' budgets,
// each with an account and a category, and the other budget's small writes while work runs.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "people/auth.h"
#include "people/budgets.h"
#include "server.h"
#include "store/db.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the value at index q * n, rounded down and capped at the last: of 5 values the median is
// index 2, and of 50 the p99 is index 49, the largest.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Months of 28 days, so each date exists: 0 is 2025-01-01, 28 is 2025-02-01, and 336 is back at
// 2025-01-01.
inline std::string day(int i) {
  char date[16];
  std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + (i / 28) % 12, 1 + i % 28);
  return date;
}

// A service on a fresh database with two users' budgets, each with an account and a category.
class Bench {
 public:
  explicit Bench(bool ai = true) {
    // An array, not a pointer to a literal, because mkdtemp writes the folder's real name over the
    // X's.
    char pattern[] = "/tmp/tarvel-bounded-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    tarvel::ServiceConfig config;
    // Port 0 lets the system choose a free one; call() asks the service for it.
    config.port = 0;
    config.ai = ai;
    config.db_path = dir_ + "/budget.sqlite";
    service_ = std::make_unique<tarvel::Service>(config);
    // This order fixes the index used throughout: 0 is the main budget, 1 the other. The vectors
    // of budgets, tokens, accounts and categories all follow it.
    for (const char* who : {"main", "other"}) {
      auto& db = service_->db();
      auto lock = db.lock();
      tarvel::Transaction tx(db);
      std::string user = tarvel::find_or_create_user(db, std::string(who) + "@example.com", who);
      budgets_.push_back(tarvel::ensure_personal_budget(db, user));
      tokens_.push_back(tarvel::create_session(db, user, "bearer", "bench"));
      tx.commit();
    }
    // Bound before the thread starts, so the port is known when the first call below needs it.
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
  // The service goes first, so it is no longer using the database when its folder is deleted.
  ~Bench() {
    stop();
    std::filesystem::remove_all(dir_);
  }
  // Stops the service (its AI worker too) and answers how long that took.
  double stop() {
    // Makes a second call harmless: the destructor calls this again after a case that has stopped
    // the service itself.
    if (!service_) return 0;
    auto start = Clock::now();
    service_->stop();
    // The thread runs inside the service, so it must end before the object is destroyed.
    server_.join();
    service_.reset();
    return ms_since(start);
  }

  json call(int b, const std::string& method, const std::string& rest,
            const std::optional<json>& body = std::nullopt, int* status = nullptr,
            const std::string& raw = "", const std::string& type = "application/json") {
    // A client for each call, so the writer thread and the main thread share no connection.
    httplib::Client http("127.0.0.1", service_->port());
    // An hour, so that long work is measured rather than cut off.
    http.set_read_timeout(3600);
    http.set_write_timeout(3600);
    httplib::Headers auth = {{"Authorization", "Bearer " + tokens_[b]}};
    const std::string path = "/api/b/" + budgets_[b] + rest;
    // A JSON body wins over `raw` and `type`, which serve uploads such as a CSV file.
    const std::string text = body ? body->dump() : raw;
    const std::string content = body ? "application/json" : type;
    httplib::Result r = method == "GET"     ? http.Get(path, auth)
                        : method == "PATCH" ? http.Patch(path, auth, text, content)
                        : method == "PUT"   ? http.Put(path, auth, text, content)
                                            : http.Post(path, auth, text, content);
    // Only a missing answer ends the run. An HTTP error comes back like any other reply, and the
    // caller sees it through `status` or the body.
    if (!r) {
      std::fprintf(stderr, "no answer to %s\n", path.c_str());
      std::exit(1);
    }
    if (status) *status = r->status;
    // Told not to throw: a body that isn't JSON gives a discarded value.
    return json::parse(r->body, nullptr, false);
  }

  // Imports a CSV statement into the main budget (giving its columns when asked).
  json import(const std::string& csv) {
    json up = call(0, "POST", "/imports?account=" + std::string(accounts_[0]) + "&name=s.csv",
                   std::nullopt, nullptr, csv, "text/csv");
    // The upload is waiting to be told its columns, so the service's own suggestion is sent back
    // as the answer. Otherwise the first reply is already the result.
    if (up.value("status", "") == "mapping") {
      const std::string id = up["id"];
      json got = call(0, "GET", "/imports/" + id);
      up = call(0, "POST", "/imports/" + id + "/mapping",
                json{{"mapping", got["import"]["mapping"]["suggested"]}});
    }
    return up;
  }
  void wait_for_ai() {
    // Asks about the main budget only. A reply without "working" gives null, which is not false,
    // so the wait goes on. The pause can add some 20 ms to a measured time.
    while (call(0, "GET", "/jobs")["working"] != false) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The other budget's small writes, one after another, while `work` runs.
  template <typename Work>
  std::vector<double> while_others_write(Work work) {
    // Atomic because the writer reads it while this thread sets it. `times` needs no lock: only
    // the writer touches it until the join.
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
    // The writer finishes the write it is in before it looks, so the last time may reach past the
    // end of the work.
    done = true;
    writer.join();
    return times;
  }

  // The other budget's small writes alone, `n` of them.
  std::vector<double> others_alone(int n) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
      auto start = Clock::now();
      // The same request as in while_others_write, so the two sets of times can be compared.
      call(1, "POST", "/transactions",
           json{{"account_id", accounts_[1]},
                {"date", "2025-03-03"},
                {"amount", -100 - i},
                {"payee", "CORNER SHOP"},
                {"category_id", categories_[1]}});
      times.push_back(ms_since(start));
    }
    return times;
  }

  // Usable only until stop(), which destroys the service.
  tarvel::Service& service() { return *service_; }
  const std::string& budget(int b) const { return budgets_[b]; }
  std::string account(int b) const { return accounts_[b]; }

 private:
  std::string dir_;
  std::unique_ptr<tarvel::Service> service_;
  std::thread server_;
  std::vector<std::string> budgets_, tokens_;
  std::vector<json> accounts_, categories_;
};

inline void report(const char* what, double ms, const std::vector<double>& others) {
  std::printf(
      "%-48s %10.0f ms   others' writes: %5zu, median %7.1f ms, p99 %8.1f ms, max %8.1f ms\n", what,
      ms, others.size(), quantile(others, 0.5), quantile(others, 0.99),
      others.empty() ? 0.0 : *std::max_element(others.begin(), others.end()));
  // Shows each result at once, even when the output goes to a file or pipe and the next case takes
  // minutes.
  std::fflush(stdout);
}

}  // namespace bench
