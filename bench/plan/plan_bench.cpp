// Stores 10,000 new transactions with matching against a plan of 200 items, and the same
// transactions without matching, on the same database in the same run; prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/dates.h"
#include "budget/plan/schedule.h"
#include "budget/plan/schedule_calendar.h"
#include "ledger/planned.h"
#include "store/budget/plan_store.h"
#include "store/change_log.h"
#include "store/migrations.h"

namespace tarvel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 200;
constexpr int kTransactions = 10000;
constexpr int kRounds = 7;

struct NewTx {
  std::string date;
  std::int64_t amount;
  std::string payee;
};

// Payments of the plan's items (a statement's bills, salaries and subscriptions) among
// everyday spending, over 2025.
std::vector<NewTx> statement(const std::vector<PlannedRecord>& items) {
  // A fixed seed, so repeated runs of one build store the same transactions and their times can be
  // compared.
  std::mt19937 random(42);
  std::vector<NewTx> out;
  Day first = day_of(Date{2025, 1, 1});
  for (const auto& item : items) {
    auto s = schedule_from_json(item.schedule, nullptr);
    for (Day due : due_dates(*s, first, day_of(Date{2025, 12, 31}))) {
      // At most 2,500 of the 10,000 are plan payments. Eight neighbouring items come to about 132
      // a year (36 from the three monthly ones, 52 weekly, 26, 13, 4 and 1), about 3,300 for all
      // 200, so the limit is reached and the last items of the list get none.
      if (out.size() >= kTransactions / 4) break;
      // Paid on the due day or up to two days later, so a payment due on 31 December may fall in
      // January 2026.
      Day paid = due + std::chrono::days{static_cast<int>(random() % 3)};
      std::string payee = "DD ";
      payee.append(item.match).append(" REF");
      out.push_back({format_date(date_of(paid)), item.amount, payee});
    }
  }
  const char* shops[] = {"TESCO STORES", "SAINSBURYS", "PRET A MANGER", "AMAZON MKTPLACE",
                         "TFL TRAVEL",   "BOOTS",      "COSTA COFFEE",  "DELIVEROO"};
  // Fills up to exactly kTransactions. Amounts run from -100 to -9,099; the generator's numbers
  // are unsigned, so the cast to a signed type must come before the minus.
  while (out.size() < kTransactions) {
    Day when = first + std::chrono::days{static_cast<int>(random() % 365)};
    out.push_back({format_date(date_of(when)), -static_cast<std::int64_t>(100 + random() % 9000),
                   shops[random() % 8]});
  }
  // Mixes the payments in with the spending, which until here all stands behind them.
  std::shuffle(out.begin(), out.end(), random);
  return out;
}

// Stores the transactions under the given ids, linked where `links` says, as an import does.
void store(Db& db, const std::string& budget, const std::string& account,
           const std::vector<NewTx>& txs, const std::vector<std::string>& ids,
           const std::map<std::string, PaymentLink>& links) {
  // Both ways of storing go through this one statement, so the rows differ only in their links.
  auto insert = db.prepare(
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, "
      "memo, category_id, cat_source, planned_id, planned_date, source, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, '', '', ?, ?, ?, ?, 'import', '2025-12-31T00:00:00Z')");
  for (std::size_t i = 0; i < txs.size(); ++i) {
    const auto& t = txs[i];
    insert.reset();
    insert.bind(1, ids[i]).bind(2, budget).bind(3, account).bind(4, t.date);
    insert.bind(5, t.amount).bind(6, t.payee);
    auto link = links.find(ids[i]);
    if (link == links.end()) {
      // The four link columns are bound for unlinked rows too, because a reset keeps the old
      // bindings: without this a row would take over the link of the one before it.
      insert.bind(7, nullptr).bind(8, "").bind(9, nullptr).bind(10, nullptr);
    } else {
      // The source says "plan" only when the link brings a category; a link without one leaves the
      // source empty.
      insert.bind(7, link->second.category_id).bind(8, link->second.category_id ? "plan" : "");
      insert.bind(9, link->second.planned_id).bind(10, link->second.planned_date);
    }
    insert.run();
  }
}

// Puts the database back to where a round starts: the log and the transactions go, the account and
// the planned items stay.
void forget(Db& db, const std::string& budget) {
  Transaction tx(db);
  db.prepare("DELETE FROM ai_changes WHERE budget_id = ?").bind(1, budget).run();
  db.prepare("DELETE FROM transactions WHERE budget_id = ?").bind(1, budget).run();
  tx.commit();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each round stores the same list twice, first without and then with matching, and empties the
// tables after each. Slow spells of the machine therefore tend to touch both sides of the ratio.
int run() {
  auto path = std::filesystem::temp_directory_path() / "tarvel-plan-bench.sqlite";
  // Leftovers of a run that was cut short, the write-ahead log and shared memory file among them,
  // must not be read into the new database. Removing a file that is not there is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  Db db(path.string());
  // The tables must exist before the inserts below.
  migrate(db);
  std::string budget = "b_bench", account = "a_bench";
  db.prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES (?, 'Bench', 1, 'x')")
      .bind(1, budget)
      .run();
  db.prepare(
        "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
        "VALUES (?, ?, 'Current', 'current', '2025-01-01', 'x')")
      .bind(1, account)
      .bind(2, budget)
      .run();
  const char* freqs[] = {"monthly",     "monthly",     "monthly",   "weekly",
                         "fortnightly", "four_weekly", "quarterly", "yearly"};
  std::vector<PlannedRecord> items;
  for (int i = 0; i < kItems; ++i) {
    PlannedRecord r;
    r.id = std::string("p").append(std::to_string(i));
    r.budget_id = budget;
    r.name = std::string("Payee ").append(std::to_string(i));
    // The closing X keeps one item's text out of another's: without it PAYEE1 would also be found
    // in PAYEE10.
    r.match = std::string("PAYEE").append(std::to_string(i)).append("X");
    // Every tenth item is money coming in. Amounts differ from item to item: item 10 is +870, item
    // 11 is -907, and the largest is 7,863. Shop spending covers the same range, so an amount
    // alone does not tell a bill.
    r.amount = (i % 10 == 0 ? 1 : -1) * (500 + 37 * i);
    r.schedule = {{"freq", freqs[i % 8]},
                  {"start", format_date(Date{2025, 1, 1 + i % 28})},
                  {"shift", i % 3 == 0 ? "after" : "none"}};
    insert_planned_item(db, r);
    items.push_back(r);
  }
  auto txs = statement(items);

  std::vector<double> plain, matched;
  std::int64_t matches = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      auto start = Clock::now();
      Transaction tx(db);
      std::vector<std::string> ids;
      for (std::size_t i = 0; i < txs.size(); ++i) ids.push_back(new_id("t"));
      // With no links given, every row is stored unlinked.
      store(db, budget, account, txs, ids, {});
      // The commit lies inside the timed part in both halves, so both pay for the write.
      tx.commit();
      plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    forget(db, budget);
    {
      auto start = Clock::now();
      Transaction tx(db);
      std::vector<std::string> ids;
      std::vector<OpenPayment> arriving;
      arriving.reserve(txs.size());
      for (const auto& t : txs) {
        ids.push_back(new_id("t"));
        arriving.push_back(
            {ids.back(), account, t.date, t.amount, t.payee, "", std::nullopt, "", std::nullopt});
      }
      // The links are worked out before the first row is inserted and inside the same transaction,
      // so this half's time covers finding them as well as storing.
      store(db, budget, account, txs, ids, match_arriving(db, budget, arriving));
      tx.commit();
      matched.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ChangeFilters all;
    // Counted from the change log after the clock has stopped, and before forget() empties it.
    // Each round overwrites the number, so the last one is printed.
    matches = static_cast<std::int64_t>(list_changes(db, budget, all).size());
    forget(db, budget);
  }
  double a = median(plain), b = median(matched);
  std::printf("plan matching: %d new transactions against %d planned items (%lld matches)\n",
              kTransactions, kItems, static_cast<long long>(matches));
  std::printf("  stored without matching: %8.1f ms (median of %d)\n", a, kRounds);
  std::printf("  stored and matched:      %8.1f ms (median of %d)\n", b, kRounds);
  // 120 ms matched against 100 ms plain prints 1.20x. The aim is only printed: a higher ratio does
  // not change the exit code.
  std::printf("  ratio: %.2fx (aim: at most 1.5x)\n", b / a);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return 0;
}

}  // namespace
}  // namespace tarvel

int main() { return tarvel::run(); }
