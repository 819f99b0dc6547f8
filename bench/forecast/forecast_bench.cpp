// The forecast over 12 months and the home summary, each against the month view of the current
// budget month, on one database (300 planned items, 300 categories, 100,000 transactions) in the
// same run, printed as ratios.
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
#include "base/dates.h"
#include "budget/forecast/forecast_calls.h"
#include "budget/forecast/home_summary_calls.h"
#include "budget/months/month_keys.h"
#include "budget/months/months.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "server.h"
#include "store/db.h"

namespace {

constexpr int kCategories = 300;
constexpr int kPlanned = 300;
constexpr int kTransactions = 100000;
constexpr int kMonths = 36;  // the 36 months up to today
constexpr int kRounds = 30;

// Takes its own copy, so sorting leaves the caller's samples in order. With an even count it gives
// the upper of the two middle values: of 30 samples, the one at index 15. At least one sample is
// needed, as an empty list has no element to return.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// This thread's processor time: steadier than the wall clock on a busy machine.
double thread_ms() {
  // Only the calling thread is counted, so time spent asleep waiting for a lock adds nothing, and
  // neither would work handed to another thread. Seconds and nanoseconds both become milliseconds:
  // 2 s and 500,000 ns give 2000.5.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Calls f 33 times in all, 3 unmeasured and 30 measured, so f must be repeatable and leave the
// data as it found it. Results come from f's own captures, as its return value is dropped.
template <typename F>
double measure(F&& f) {
  for (int i = 0; i < 3; ++i) f();  // warm the caches
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    double start = thread_ms();
    f();
    samples.push_back(thread_ms() - start);
  }
  return median_ms(samples);
}

}  // namespace

int main() {
  using namespace tarvel;
  // mkdtemp writes the folder's name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tarvel-forecast-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  ServiceConfig config;
  config.port = 0;
  config.db_path = dir + "/budget.sqlite";
  // The service is here for its database: the handlers are called directly further down, so no
  // request goes through a port.
  Service service(config);

  const Date now = today();
  const std::string month = budget_month(now, 1);
  std::string budget;
  {
    Db& db = service.db();
    auto lock = db.lock();
    // One transaction holds all the seeding, so the 100,000 rows don't each pay for a commit.
    Transaction tx(db);
    std::string user = find_or_create_user(db, "bench@example.com", "Bench");
    budget = ensure_personal_budget(db, user);
    db.prepare("UPDATE budgets SET terms = 1, set_up = 1 WHERE id = ?").bind(1, budget).run();
    std::vector<std::string> accounts;
    for (int a = 0; a < 3; ++a) {
      accounts.push_back(new_id("a"));
      db.prepare(
            "INSERT INTO accounts (id, budget_id, name, kind, opening_pence, opening_date, "
            "created_at) VALUES (?, ?, ?, ?, 500000, '2015-01-01', ?)")
          .bind(1, accounts.back())
          .bind(2, budget)
          .bind(3, "Account " + std::to_string(a))
          .bind(4, a == 2 ? "savings" : "current")
          .bind(5, "2015-01-0" + std::to_string(a + 1))
          .run();
    }
    std::vector<std::string> categories;
    // Every thirtieth category is income, so 10 of the 300; the planned items below rely on the
    // same step of 30.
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
      // Amounts are set 14 and 3 months back, and every third category has the older one only,
      // which makes 500 rows. None is written for the current month itself. Category 1 gets 2000
      // in both months.
      for (int back : {14, 3}) {
        if (c % 3 == 0 && back == 3) continue;
        db.prepare(
              "INSERT INTO month_amounts (budget_id, category_id, month, amount, set_at) "
              "VALUES (?, ?, ?, ?, 'now')")
            .bind(1, budget)
            .bind(2, categories.back())
            .bind(3, shift_month(month, -back))
            .bind(4, 1000 * (c % 50 + 1))
            .run();
      }
    }
    // Planned items: mostly monthly on assorted days, some weekly, some moved off holidays.
    for (int p = 0; p < kPlanned; ++p) {
      // The weekly test comes first, so an item that fits both, such as 50, is weekly. That gives
      // 30 weekly items, 6 quarterly (25, 75 and so on to 275) and 264 monthly.
      const char* freq = p % 10 == 0 ? "weekly" : p % 25 == 0 ? "quarterly" : "monthly";
      // The start day runs from 1 to 28, so it exists in every month, and is padded to two digits:
      // item 8 starts on "09", item 9 on "10". The schedule is joined as plain text, which works
      // because no part of it needs JSON escaping.
      std::string schedule = std::string(R"({"freq":")") + freq + R"(","start":")" +
                             shift_month(month, -24) + "-" + (p % 28 < 9 ? "0" : "") +
                             std::to_string(p % 28 + 1) + R"(","shift":")" +
                             (p % 3 == 0   ? "before"
                              : p % 3 == 1 ? "after"
                                           : "none") +
                             R"("})";
      // Item p goes to category p, as there are as many of one as of the other; so the items of
      // 250000, at every thirtieth p, fall on the income categories and the negative ones on
      // expenses. Item 1 is -(37) - 100 = -137. Every fourth item names no account.
      db.prepare(
            "INSERT INTO planned_items (id, budget_id, name, amount, schedule, category_id, "
            "account_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'now')")
          .bind(1, new_id("p"))
          .bind(2, budget)
          .bind(3, "Planned " + std::to_string(p))
          .bind(4, static_cast<std::int64_t>(p % 30 == 0 ? 250000 : -(p * 37 % 9000) - 100))
          .bind(5, schedule)
          .bind(6, categories[static_cast<std::size_t>(p % kCategories)])
          .bind(7,
                p % 4 == 0 ? DbValue(nullptr) : DbValue(accounts[static_cast<std::size_t>(p % 3)]))
          .run();
    }
    // Prepared once and reused for all the rows, so the SQL is not parsed 100,000 times.
    auto insert = db.prepare(
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, category_id, "
        "transfer_id, source, created_at) VALUES (?, ?, ?, ?, ?, 'Shop', ?, ?, 'import', 'now')");
    for (int i = 0; i < kTransactions; ++i) {
      // Spreads the rows evenly, oldest first: row 0 is 35 months back, and row 99,999 gives 35 -
      // 35 = 0, the current month. The product peaks near 3.6 million, well within an int.
      std::string key = shift_month(month, i * kMonths / kTransactions - (kMonths - 1));
      // Steps of 7 within 28 land on days 1, 8, 15 and 22. In the current month the day is capped
      // at today, so no row lies in the future: on the 10th, day 15 becomes 10.
      int day = 1 + (i * 7) % 28;
      if (key == month) day = std::min(day, now.day);
      std::string date = key + "-" + (day < 10 ? "0" : "") + std::to_string(day);
      // One row in twenty has no category.
      DbValue category = i % 20 == 0
                             ? DbValue(nullptr)
                             : DbValue(categories[static_cast<std::size_t>(i * 13 % kCategories)]);
      // Rows 50 apart share a transfer id: 100 and 150 both get "x1". Their accounts always
      // differ, because 50 is not a multiple of the 3 accounts.
      DbValue transfer =
          i % 50 == 0 ? DbValue(std::string("x") + std::to_string(i / 100)) : DbValue(nullptr);
      insert.bind(1, new_id("t"))
          .bind(2, budget)
          .bind(3, accounts[static_cast<std::size_t>(i % 3)])
          .bind(4, date)
          .bind(5, static_cast<std::int64_t>(i % 30 == 0 ? 150000 : -((i * 37) % 20000) - 1))
          .bind(6, category)
          .bind(7, transfer);
      insert.run();
      // The statement has to be reset before the next round can bind new values to it.
      insert.reset();
    }
    tx.commit();
    // Gathers the statistics the query planner chooses indexes by; it comes after the rows are in,
    // so that they describe the full tables.
    db.exec_fixed("ANALYZE");
  }

  Db& db = service.db();
  httplib::Request plain;
  httplib::Request twelve;
  twelve.params.emplace("months", "12");
  auto run = [&](Reply (*handler)(RequestContext&), const httplib::Request& request,
                 std::size_t& bytes) {
    // The access that a handler expects to find in its context is filled in by hand, since no
    // routing runs before it. One context serves all the rounds of a measurement.
    RequestContext ctx{db, config, request, {{"budget", budget}, {"month", month}}, {}, {}};
    ctx.budget = BudgetAccess{budget, "owner", true};
    return measure([&] {
      auto lock = db.lock();
      Reply reply = handler(ctx);
      // Turning the reply into text is part of the measured work, and its length is kept for the
      // printed table.
      bytes = reply.body.dump().size();
      if (bytes == 0) std::exit(1);
    });
  };
  std::size_t view_bytes = 0, forecast_bytes = 0, home_bytes = 0;
  // The month view is the base that every ratio below is divided by.
  double view = run(get_month, plain, view_bytes);
  double forecast = run(get_forecast, twelve, forecast_bytes);
  double home = run(get_home, plain, home_bytes);

  // Where the forecast's time goes: reading the budget, and the engine on what was read.
  const Day day = day_of(now);
  // Uses the forecast's reading step alone. The check also stops the run if the seeded items were
  // not found, when the figures would mean little.
  double reading = measure([&] {
    auto lock = db.lock();
    Transaction tx(db);
    if (forecast_input(db, budget, day, 12).planned.empty()) std::exit(1);
  });
  // Read once outside the measurement, so the engine's figure contains no SQL.
  ForecastInput input;
  {
    auto lock = db.lock();
    input = forecast_input(db, budget, day, 12);
  }
  double engine = measure([&] {
    // The namespace is needed: the local variable forecast hides the function of that name.
    if (tarvel::forecast(input).days.empty()) std::exit(1);
  });

  std::printf(
      "budget month %s: %d categories, %d planned items, %d transactions, median of %d rounds\n",
      month.c_str(), kCategories, kPlanned, kTransactions, kRounds);
  std::printf("handlers in-process (SQL, engines and JSON), this thread's processor time:\n");
  std::printf("  %-28s %9.3f ms %7.2f   (%zu bytes)\n", "month view", view, 1.0, view_bytes);
  std::printf("  %-28s %9.3f ms %7.2f   (%zu bytes; aim 3.00 or less)\n", "forecast, 12 months",
              forecast, forecast / view, forecast_bytes);
  std::printf("  %-28s %9.3f ms %7.2f   (%zu bytes; aim 2.00 or less)\n", "home summary", home,
              home / view, home_bytes);
  // These two are also ratios to the month view, not shares of the forecast. They leave out the
  // handler's JSON, so they need not add up to its figure.
  std::printf("  %-28s %9.3f ms %7.2f\n", "  of which reading", reading, reading / view);
  std::printf("  %-28s %9.3f ms %7.2f\n", "  of which the engine", engine, engine / view);
  // Any value keeps the database, even an empty one, as only the variable's presence is tested.
  if (std::getenv("TARVEL_BENCH_KEEP")) {
    std::printf("database kept: %s\n", config.db_path.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
  return 0;
}
