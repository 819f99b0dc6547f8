// The transaction list, the accounts list and the CSV export of a budget on a database of
// 100,000 transactions, each added through the service's own POST /transactions as a person's
// imports and typing would add them: several budgets and accounts interleaved in time, so one
// budget's rows lie scattered through the table. Each call is printed against the page query
// alone (the 200 rows of the first page, without totals) run on the same database in the same
// run, as a ratio.
//
//   service_list_bench [database]
// With a database path, a file already there is reused (with its .json beside it), and a new
// one is kept for the next run; without one, a fresh database is built and removed at the end.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ledger/transactions/transaction_query.h"
#include "server.h"
#include "store/db.h"
#include "store/ledger/accounts_store.h"
#include "store/ledger/transactions_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
constexpr int kTransactions = 100000;
constexpr int kBudgets = 4;
constexpr int kAccountsPerBudget = 3;
constexpr int kRounds = 30;
constexpr int kClients = 4;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
double measure(int rounds, F&& f) {
  for (int i = 0; i < 3; ++i) f();  // warm the caches
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median_ms(samples);
}

httplib::Headers auth(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

json post(httplib::Client& http, const std::string& token, const std::string& path,
          const json& body) {
  auto result = http.Post(path, auth(token), body.dump(), "application/json");
  if (!result || result->status != 200) {
    std::fprintf(stderr, "POST %s failed: %s\n", path.c_str(),
                 result ? result->body.c_str() : httplib::to_string(result.error()).c_str());
    std::exit(1);
  }
  return json::parse(result->body);
}

// Budgets, accounts and transactions made through the service. Answers the fixture's ids.
json build(int port) {
  httplib::Client http("127.0.0.1", port);
  http.set_keep_alive(true);
  std::string token = post(http, "", "/api/auth/app", {{"as", "dev"}})["token"];
  json fixture = {{"token", token}, {"budgets", json::array()}};
  for (int b = 0; b < kBudgets; ++b) {
    std::string id =
        post(http, token, "/api/households", {{"name", "House " + std::to_string(b)}}).at("id");
    json accounts = json::array();
    for (int a = 0; a < kAccountsPerBudget; ++a) {
      accounts.push_back(post(http, token, "/api/b/" + id + "/accounts",
                              {{"name", "Account " + std::to_string(a)},
                               {"opening_pence", 100000},
                               {"opening_date", "2015-12-31"}})
                             .at("id"));
    }
    fixture["budgets"].push_back({{"id", id}, {"accounts", accounts}});
  }
  const char* payees[] = {"Tesco",     "Sainsbury's", "Octopus Energy", "Trainline", "Amazon",
                          "Pret",      "Council Tax", "Employer Ltd",   "Boots",     "Shell",
                          "Netflix",   "Spotify",     "Waitrose",       "Argos",     "TfL",
                          "Deliveroo", "Greggs",      "Thames Water",   "BT",        "Aldi"};
  std::atomic<int> done{0};
  auto client = [&](int k) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    std::mt19937 random(static_cast<unsigned>(k));
    for (int i = k; i < kTransactions; i += kClients) {
      // More than half in the first budget, the rest spread; accounts in turn.
      int b = i % 10 < 6 ? 0 : 1 + i % 3;
      const json& budget = fixture["budgets"][static_cast<std::size_t>(b)];
      const json& account = budget["accounts"][static_cast<std::size_t>(i % kAccountsPerBudget)];
      int day = i * (9 * 336) / kTransactions;  // nine years, in order of time
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2016 + day / 336, 1 + (day / 28) % 12,
                    1 + day % 28);
      const char* payee = payees[random() % 20];
      json body = {{"account_id", account},
                   {"date", date},
                   {"amount", i % 50 == 0 ? 250000 : -static_cast<int>(random() % 20000) - 1},
                   {"payee", payee},
                   {"description", std::string("CARD PAYMENT TO ") + payee + " REF " +
                                       std::to_string(10000000 + random() % 90000000)},
                   {"category_id", nullptr},
                   {"memo", i % 20 == 0 ? "split with Sam" : ""}};
      post(c, fixture["token"], "/api/b/" + budget["id"].get<std::string>() + "/transactions",
           body);
      int n = ++done;
      if (n % 10000 == 0) std::fprintf(stderr, "  %d transactions added\n", n);
    }
  };
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) clients.emplace_back(client, k);
  for (auto& c : clients) c.join();
  return fixture;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvel;
  std::string dir;
  std::string db_path;
  if (argc > 1) {
    db_path = argv[1];
  } else {
    char pattern[] = "/tmp/tarvel-list-bench-XXXXXX";
    dir = mkdtemp(pattern);
    db_path = dir + "/budget.sqlite";
  }
  bool reuse = std::filesystem::exists(db_path) && std::filesystem::exists(db_path + ".json");
  ServiceConfig config;
  config.port = 0;
  config.db_path = db_path;
  config.local_sign_in = true;
  Service service(config);
  service.bind();
  std::thread server([&] { service.run(); });

  json fixture;
  if (reuse) {
    std::ifstream in(db_path + ".json");
    fixture = json::parse(in);
  } else {
    auto start = Clock::now();
    fixture = build(service.port());
    std::fprintf(stderr, "built in %.0f s\n",
                 std::chrono::duration<double>(Clock::now() - start).count());
    std::ofstream(db_path + ".json") << fixture.dump();
  }
  std::string token = fixture["token"];
  std::string budget = fixture["budgets"][0]["id"];
  std::string account = fixture["budgets"][0]["accounts"][0];
  std::string base = "/api/b/" + budget;

  // A new connection for each call: on a kept-alive one, the service's small answers wait for
  // the client's delayed acknowledgement (about 40 ms), which would hide what is measured here.
  httplib::Client http("127.0.0.1", service.port());
  http.set_read_timeout(120);
  std::size_t answered = 0;
  auto call = [&](const std::string& path) {
    return [&, path] {
      auto result = http.Get(path, auth(token));
      if (!result || result->status != 200) {
        std::fprintf(stderr, "GET %s failed\n", path.c_str());
        std::exit(1);
      }
      answered = result->body.size();
    };
  };

  // The baseline: the first page's 200 rows alone, on a connection of its own.
  Db db(db_path);
  auto page_alone = [&](const TransactionFilters& filters) {
    return [&, filters] {
      WhereClause where = transaction_where(budget, filters);
      if (store::transaction_page(db, where, 200, 0).empty()) std::exit(1);
    };
  };
  auto totals_and_page = [&](const TransactionFilters& filters) {
    return [&, filters] {
      WhereClause where = transaction_where(budget, filters);
      store::transaction_totals(db, budget, transaction_filter(filters));
      if (store::transaction_page(db, where, 200, 0).empty()) std::exit(1);
    };
  };
  auto count = db.prepare("SELECT COUNT(*) FROM transactions WHERE budget_id = ?");
  count.bind(1, budget);
  count.step();
  auto pages = db.prepare("PRAGMA page_count");
  pages.step();
  auto page_size = db.prepare("PRAGMA page_size");
  page_size.step();
  std::printf("%d transactions (%lld in the measured budget), database %.1f MB; median of %d\n",
              kTransactions, static_cast<long long>(count.integer(0)),
              static_cast<double>(pages.integer(0) * page_size.integer(0)) / 1e6, kRounds);

  TransactionFilters none;
  TransactionFilters filtered;
  filtered.account = account;
  filtered.q = "amazon";
  filtered.from = "2018-01-01";
  filtered.to = "2023-12-31";
  std::string filtered_query =
      "account=" + account + "&q=amazon&from=2018-01-01&to=2023-12-31&limit=200&offset=0";
  double page = measure(kRounds, page_alone(none));
  double page_filtered = measure(kRounds, page_alone(filtered));

  auto row = [&](const char* name, double ms, double baseline, bool bytes) {
    std::printf("  %-44s %10.2f %10.2f %8.2f", name, ms, baseline, ms / baseline);
    if (bytes) std::printf(" %12zu", answered);
    std::printf("\n");
  };
  std::printf("\nthe database's work, against the page query alone\n  %-44s %10s %10s %8s\n", "",
              "ms", "page ms", "ratio");
  row("list: totals and the page", measure(kRounds, totals_and_page(none)), page, false);
  row("list (account, q, dates): totals and page", measure(kRounds, totals_and_page(filtered)),
      page_filtered, false);
  row("accounts: balances, counts, latest dates",
      measure(kRounds, [&] { store::accounts_of(db, budget); }), page, false);
  row("export's rows",
      measure(5,
              [&] {
                std::size_t n = 0;
                store::for_each_export_row(db, budget, [&](const store::ExportRow&) { ++n; });
              }),
      page, false);

  std::printf(
      "\nwhole requests over HTTP, against the page query alone\n  %-44s %10s %10s %8s %12s\n", "",
      "ms", "page ms", "ratio", "bytes");
  row("GET transactions?limit=200", measure(kRounds, call(base + "/transactions?limit=200")), page,
      true);
  row("GET transactions (account, q, dates)",
      measure(kRounds, call(base + "/transactions?" + filtered_query)), page_filtered, true);
  row("GET accounts", measure(kRounds, call(base + "/accounts")), page, true);
  row("GET export.csv", measure(5, call(base + "/export.csv")), page, true);

  service.stop();
  server.join();
  if (!dir.empty()) std::filesystem::remove_all(dir);
  return 0;
}
