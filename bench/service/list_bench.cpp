// The transaction list call (200 of 100,000 transactions, with and without filters) against the
// same SQL run directly on the same database in the same run, printed as a ratio.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "http/http_server.h"
#include "ledger/transaction_query.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "store/db.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTransactions = 100000;
constexpr int kRounds = 60;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
double measure(F&& f) {
  for (int i = 0; i < 5; ++i) f();  // warm the caches
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median_ms(samples);
}

}  // namespace

int main() {
  using namespace tarvel;
  char pattern[] = "/tmp/tarvel-list-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  ServiceConfig config;
  config.port = 0;
  config.db_path = dir + "/budget.sqlite";
  Service service(config);

  std::string token, budget;
  std::vector<std::string> accounts;
  {
    Db& db = service.db();
    auto lock = db.lock();
    Transaction tx(db);
    std::string user = find_or_create_user(db, "bench@example.com", "Bench");
    budget = ensure_personal_budget(db, user);
    token = create_session(db, user, "bearer", "bench");
    for (int a = 0; a < 4; ++a) {
      accounts.push_back(new_id("a"));
      db.prepare(
            "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
            "VALUES (?, ?, ?, 'current', '2015-01-01', 'now')")
          .bind(1, accounts.back())
          .bind(2, budget)
          .bind(3, "Account " + std::to_string(a))
          .run();
    }
    const char* payees[] = {"Tesco",  "Sainsbury's", "Octopus Energy", "Trainline",
                            "Amazon", "Pret",        "Council",        "Employer"};
    auto insert = db.prepare(
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, "
        "source, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'manual', 'now')");
    for (int i = 0; i < kTransactions; ++i) {
      int day = i / 30;  // about 30 a day, over nine years
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2016 + day / 336, 1 + (day / 28) % 12,
                    1 + day % 28);
      insert.bind(1, new_id("t"))
          .bind(2, budget)
          .bind(3, accounts[static_cast<std::size_t>(i % 4)])
          .bind(4, date)
          .bind(5, -((i * 37) % 20000) - 1)
          .bind(6, payees[i % 8])
          .bind(7, "CARD PAYMENT " + std::to_string(i));
      insert.run();
      insert.reset();
    }
    tx.commit();
    db.exec_fixed("ANALYZE");
  }
  service.bind();
  std::thread server([&] { service.run(); });

  struct Case {
    const char* name;
    TransactionFilters filters;
    std::string query;
  };
  TransactionFilters filtered;
  filtered.account = accounts[0];
  filtered.q = "amazon";
  filtered.from = "2018-01-01";
  filtered.to = "2023-12-31";
  std::vector<Case> cases = {
      {"no filters", {}, "limit=200&offset=0"},
      {"account, search and dates", filtered,
       "account=" + accounts[0] + "&q=amazon&from=2018-01-01&to=2023-12-31&limit=200&offset=0"},
  };

  std::printf("transaction list, 200 of %d transactions, median of %d rounds\n", kTransactions,
              kRounds);
  std::printf("%-28s %12s %12s %8s\n", "case", "service ms", "raw SQL ms", "ratio");
  for (const auto& c : cases) {
    httplib::Client http("127.0.0.1", service.port());
    http.set_keep_alive(true);
    httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    std::string path = "/api/b/" + budget + "/transactions?" + c.query;
    std::size_t listed = 0;
    double via_service = measure([&] {
      auto result = http.Get(path, auth);
      if (!result || result->status != 200) {
        std::fprintf(stderr, "list call failed\n");
        std::exit(1);
      }
      listed = result->body.size();
    });

    Db& db = service.db();
    double raw = measure([&] {
      auto lock = db.lock();
      WhereClause where = transaction_where(budget, c.filters);
      store::transaction_totals(db, where);
      std::size_t bytes = 0;
      for (const auto& t : store::transaction_page(db, where, 200, 0)) {
        bytes += t.payee.size() + t.description.size() + t.id.size();
      }
      if (bytes == 0) std::exit(1);
    });
    std::printf("%-28s %12.3f %12.3f %8.2f   (%zu bytes answered)\n", c.name, via_service, raw,
                via_service / raw, listed);
  }
  service.stop();
  server.join();
  std::filesystem::remove_all(dir);
  return 0;
}
