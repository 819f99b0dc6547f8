// The month view and the suggested amounts (300 categories, 100,000 transactions), each called
// through the service, against the one SQL aggregate SUM(amount) GROUP BY category over the same
// month, on the same database in the same run, printed as ratios.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "budget/months/months.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "server.h"
#include "store/db.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCategories = 300;
constexpr int kTransactions = 100000;
constexpr int kMonths = 36;  // 2023-01 to 2025-12, about 2,800 transactions a month
// Even, so the median is the 31st of the 60 sorted times, the upper of the two middle ones.
constexpr int kRounds = 60;
// The handlers and paths use the month, the SQL aggregate its first and last day. The three must
// change together, or the ratios would compare different months.
const char* const kMonth = "2025-06";
const char* const kFrom = "2025-06-01";
const char* const kTo = "2025-06-30";

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Milliseconds of this thread's processor time: steadier than the wall clock on a busy machine,
// for the work done in-process.
double thread_ms() {
  // Counts only the thread that calls it, so work done by the service's own thread would not show.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double wall_ms() {
  // The clock's starting point means nothing by itself; only the difference of two readings is
  // used.
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The clock is a parameter because the two kinds of call need different ones: thread_ms for work
// done on this thread, wall_ms for requests answered on the service's thread. Five untimed calls
// come before the sixty measured ones.
template <typename F>
double measure(double (*now)(), F&& f) {
  for (int i = 0; i < 5; ++i) f();  // warm the caches
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    double start = now();
    f();
    samples.push_back(now() - start);
  }
  return median_ms(samples);
}

}  // namespace

// Fills the service's own database before the service listens, then measures the aggregate, the
// two handlers called directly and the same two through HTTP. Each figure is divided by the
// aggregate's time on the same clock.
int main() {
  using namespace tarvel;
  char pattern[] = "/tmp/tarvel-months-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  ServiceConfig config;
  config.port = 0;
  config.db_path = dir + "/budget.sqlite";
  Service service(config);

  std::string token, budget;
  {
    Db& db = service.db();
    auto lock = db.lock();
    // One transaction around the whole fixture, so the 100,000 inserts share a single commit.
    Transaction tx(db);
    std::string user = find_or_create_user(db, "bench@example.com", "Bench");
    budget = ensure_personal_budget(db, user);
    db.prepare("UPDATE budgets SET terms = 1, set_up = 1 WHERE id = ?").bind(1, budget).run();
    // The session the HTTP calls at the end sign in with; the direct handler calls do without it.
    token = create_session(db, user, "bearer", "bench");
    std::vector<std::string> accounts;
    for (int a = 0; a < 2; ++a) {
      accounts.push_back(new_id("a"));
      db.prepare(
            "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
            "VALUES (?, ?, ?, 'current', '2015-01-01', 'now')")
          .bind(1, accounts.back())
          .bind(2, budget)
          .bind(3, "Account " + std::to_string(a))
          .run();
    }
    std::vector<std::string> categories;
    for (int c = 0; c < kCategories; ++c) {
      categories.push_back(new_id("c"));
      db.prepare(
            "INSERT INTO categories (id, budget_id, name, kind, position) VALUES (?, ?, ?, ?, ?)")
          .bind(1, categories.back())
          .bind(2, budget)
          .bind(3, "Category " + std::to_string(c))
          .bind(4, c % 30 == 0 ? "income" : "expense")
          .bind(5, c)
          .run();
      // Most categories have an amount set some months ago, a few changed since.
      for (const char* month : {"2024-01", "2025-03"}) {
        // The fourth character tells the two months apart: '4' in 2024-01, '5' in 2025-03. Every
        // third category keeps only its 2024 amount, so 100 categories get one row and 200 get
        // two, 500 in all.
        if (c % 3 == 0 && month[3] == '5') continue;
        db.prepare(
              "INSERT INTO month_amounts (budget_id, category_id, month, amount, set_at) "
              "VALUES (?, ?, ?, ?, 'now')")
            .bind(1, budget)
            .bind(2, categories.back())
            .bind(3, month)
            .bind(4, 1000 * (c % 50 + 1))
            .run();
      }
    }
    auto insert = db.prepare(
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, category_id, "
        "transfer_id, source, created_at) VALUES (?, ?, ?, ?, ?, 'Shop', ?, ?, 'manual', 'now')");
    for (int i = 0; i < kTransactions; ++i) {
      // Spreads the rows evenly and in date order. Rows 80,556 to 83,333 give 29, which is 2023 +
      // 29 / 12 = 2025 and month 1 + 29 % 12 = 6: the 2,778 rows of the measured June.
      int month = i * kMonths / kTransactions;
      char date[16];
      // The day is 1, 8, 15 or 22, since steps of 7 repeat after 28, so every date exists in every
      // month.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2023 + month / 12, 1 + month % 12,
                    1 + (i * 7) % 28);
      // One in twenty without a category, one in fifty a transfer.
      DbValue category = i % 20 == 0
                             ? DbValue(nullptr)
                             : DbValue(categories[static_cast<std::size_t>(i * 13 % kCategories)]);
      // Two neighbouring transfers share an id: rows 0 and 50 are both x0, rows 100 and 150 both
      // x1.
      DbValue transfer =
          i % 50 == 0 ? DbValue(std::string("x") + std::to_string(i / 100)) : DbValue(nullptr);
      // Every thirtieth row is income of 150,000, the others spending of 1 to 20,000. Where i
      // divides by 30, so does i * 13 % 300, so the income that has a category lands in an income
      // category: row 30 goes to category 90.
      insert.bind(1, new_id("t"))
          .bind(2, budget)
          .bind(3, accounts[static_cast<std::size_t>(i % 2)])
          .bind(4, date)
          .bind(5, static_cast<std::int64_t>(i % 30 == 0 ? 150000 : -((i * 37) % 20000) - 1))
          .bind(6, category)
          .bind(7, transfer);
      insert.run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
    }
    tx.commit();
    // Gives the query planner statistics on the filled tables before anything is measured.
    db.exec_fixed("ANALYZE");
  }
  service.bind();
  std::thread server([&] { service.run(); });

  Db& db = service.db();
  std::size_t groups = 0;
  auto aggregate = [&] {
    // The service's thread uses this same database object, so each round takes the lock. Locking
    // and preparing the statement are part of the measured time.
    auto lock = db.lock();
    auto stmt = db.prepare(
        "SELECT category_id, SUM(amount) FROM transactions WHERE budget_id = ? AND date BETWEEN ? "
        "AND ? AND transfer_id IS NULL GROUP BY category_id");
    stmt.bind(1, budget).bind(2, kFrom).bind(3, kTo);
    std::int64_t sum = 0;
    // Started again each round, so the printed number is that of one run and not a running total.
    groups = 0;
    while (stmt.step()) {
      sum += stmt.integer(1);
      ++groups;
    }
    // An empty or zero result would make the ratios meaningless. This fixture gives 283 groups:
    // 282 categories and one for rows without a category. The other 18 categories have only rows
    // whose category was left out or which are transfers.
    if (groups == 0 || sum == 0) std::exit(1);
  };
  double baseline_cpu = measure(thread_ms, aggregate);
  double baseline_wall = measure(wall_ms, aggregate);

  // The calls' handlers in-process: the month engine and its SQL without the HTTP transport.
  auto direct = [&](Reply (*handler)(RequestContext&)) {
    httplib::Request request;
    // Filled by hand with the path parameters and the budget access the handlers are given. One
    // context serves all the rounds of a handler.
    RequestContext ctx{db, config, request, {{"budget", budget}, {"month", kMonth}}, {}, {}};
    ctx.budget = BudgetAccess{budget, "owner", true};
    return measure(thread_ms, [&] {
      auto lock = db.lock();
      Reply reply = handler(ctx);
      // Turning the answer into text happens inside the timed part, so its cost counts towards the
      // handler.
      if (reply.body.dump().empty()) std::exit(1);
    });
  };
  double view_direct = direct(get_month);
  double suggest_direct = direct(suggest_month_amounts);

  httplib::Client http("127.0.0.1", service.port());
  // One connection serves all rounds, so the wall times hold no connecting after the first,
  // untimed call.
  http.set_keep_alive(true);
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  auto call = [&](const std::string& path, std::size_t& bytes) {
    return measure(wall_ms, [&] {
      auto result = http.Get(path, auth);
      if (!result || result->status != 200) {
        std::fprintf(stderr, "%s failed\n", path.c_str());
        std::exit(1);
      }
      bytes = result->body.size();
    });
  };
  std::size_t view_bytes = 0, suggest_bytes = 0;
  std::string base = "/api/b/" + budget + "/month/" + kMonth;
  double view = call(base, view_bytes);
  double suggest = call(base + "/suggest", suggest_bytes);

  std::printf("budget month %s: %d categories, %d transactions, median of %d rounds\n", kMonth,
              kCategories, kTransactions, kRounds);
  std::printf("in-process, this thread's processor time:\n");
  std::printf("  %-36s %9.3f ms %7.2f   (%zu groups)\n", "SQL SUM(amount) GROUP BY category",
              baseline_cpu, 1.0, groups);
  std::printf("  %-36s %9.3f ms %7.2f\n", "month view (handler)", view_direct,
              view_direct / baseline_cpu);
  std::printf("  %-36s %9.3f ms %7.2f\n", "suggestions (handler)", suggest_direct,
              suggest_direct / baseline_cpu);
  std::printf("through HTTP on loopback, wall clock:\n");
  std::printf("  %-36s %9.3f ms %7.2f\n", "SQL SUM(amount) GROUP BY category", baseline_wall, 1.0);
  std::printf("  %-36s %9.3f ms %7.2f   (%zu bytes answered)\n", "GET month view", view,
              view / baseline_wall, view_bytes);
  std::printf("  %-36s %9.3f ms %7.2f   (%zu bytes answered)\n", "GET month suggestions", suggest,
              suggest / baseline_wall, suggest_bytes);
  service.stop();
  server.join();
  // TARVEL_BENCH_KEEP=1 keeps the database to look at its query plans.
  if (std::getenv("TARVEL_BENCH_KEEP")) {
    // Only the variable's presence is asked, so any value keeps the database.
    std::printf("database kept: %s\n", config.db_path.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
  return 0;
}
