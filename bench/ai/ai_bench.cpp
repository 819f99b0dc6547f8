// Stores 10,000 new transactions and runs the AI's job on them (every registered step: 1,000
// rules, then the categorising model trained on 20,000 categorised transactions), against
// storing the same transactions with no categorising, on the same database in the same run;
// prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ai/categorising.h"
#include "ai/job_queue.h"
#include "ai/review_routes.h"
#include "base/crypto.h"
#include "store/ai/jobs_store.h"
#include "store/ai/rules_store.h"
#include "store/change_log.h"
#include "store/ledger/transactions_store.h"
#include "store/migrations.h"

namespace tarvel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHistory = 20000;
constexpr int kTransactions = 10000;
constexpr int kCategories = 40;
// The history draws from the first 1,350 of these numbers (kPayees * 9 / 10) and the new
// transactions from all 1,500, so payees 1350 to 1499 have no history to learn from.
constexpr int kPayees = 1500;
constexpr int kRules = 1000;
// An odd count, so the median is one measured round with as many on either side.
constexpr int kRounds = 5;

struct Tx {
  std::string date;
  std::int64_t amount;
  std::string payee;
  int category;  // the payee's usual category
};

// Payees a household meets, most of them seen before; a tenth new to the budget.
std::vector<Tx> payments(int n, std::mt19937& random, int payees) {
  std::vector<Tx> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    int p = static_cast<int>(random() % static_cast<unsigned>(payees));
    Tx t;
    // The month is padded by hand. The day runs from 10 to 27, so it has two digits and exists in
    // each month: i = 8 gives 2025-09-18 and i = 20 gives 2025-09-12.
    t.date = "2025-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-" +
             std::to_string(10 + i % 18);
    // Cast before the minus, since negating the generator's unsigned value would wrap. Amounts run
    // from -100 to -9099.
    t.amount = -static_cast<std::int64_t>(100 + random() % 9000);
    t.payee = "PAYEE " + std::to_string(p) + " LTD";
    // Tied to the payee's number, so a payee keeps one category in the whole history: payee 85 has
    // category 5.
    t.category = p % kCategories;
    out.push_back(std::move(t));
  }
  return out;
}

// Opens no transaction of its own: the caller holds one round the whole batch. A null `categories`
// stores the rows uncategorised.
void insert_all(Db& db, const std::string& budget, const std::string& account,
                const std::vector<Tx>& txs, std::vector<std::string>& ids,
                const std::vector<std::string>* categories) {
  // Leaves only this batch in `ids`. forget_new deletes what is listed here, so the history stays
  // once a round has replaced its ids.
  ids.clear();
  for (const auto& t : txs) {
    store::NewTransaction n;
    n.id = new_id("t");
    n.budget_id = budget;
    n.account_id = account;
    n.date = t.date;
    n.amount = t.amount;
    n.payee = t.payee;
    if (categories) {
      n.category_id = (*categories)[static_cast<std::size_t>(t.category)];
      n.cat_source = "user";
    }
    n.source = "import";
    n.created_at = "2025-12-31T00:00:00Z";
    store::insert_transaction(db, n);
    ids.push_back(n.id);
  }
}

// Undoes one round in one transaction: the AI's changes, the new rows and the queued jobs. Both
// measurements then start from the same 20,000 rows of history.
void forget_new(Db& db, const std::vector<std::string>& ids) {
  Transaction tx(db);
  for (const auto& id : ids) {
    db.prepare("DELETE FROM ai_changes WHERE target_id = ?").bind(1, id).run();
    store::remove_transaction(db, id);
  }
  db.exec_fixed("DELETE FROM jobs");
  tx.commit();
}

// Takes a copy, so the sort leaves the caller's order alone. Needs at least one value; five values
// give index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int run() {
  auto path = std::filesystem::temp_directory_path() / "tarvel-ai-bench.sqlite";
  // Clears what an interrupted run left, with SQLite's write-ahead log and shared-memory files.
  // Removing a missing file is not an error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  Db db(path.string());
  migrate(db);
  ai::install();
  store::job_worker_started();  // jobs are queued as in a service with its worker
  std::string budget = "b_bench", account = "a_bench";
  db.prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES (?, 'Bench', 1, 'x')")
      .bind(1, budget)
      .run();
  db.prepare(
        "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
        "VALUES (?, ?, 'Current', 'current', '2024-01-01', 'x')")
      .bind(1, account)
      .bind(2, budget)
      .run();
  std::vector<std::string> categories;
  for (int i = 0; i < kCategories; ++i) {
    categories.push_back("c" + std::to_string(i));
    db.prepare(
          "INSERT INTO categories (id, budget_id, name, kind, position) VALUES (?, ?, ?, "
          "'expense', ?)")
        .bind(1, categories.back())
        .bind(2, budget)
        .bind(3, "Category " + std::to_string(i))
        .bind(4, i)
        .run();
  }
  // The user's rules: most about shops this budget never sees, a tenth about its new payees.
  for (int i = 0; i < kRules; ++i) {
    store::RuleRow r;
    r.id = "r" + std::to_string(i);
    r.budget_id = budget;
    // i = 0, 10, ... 990 name payees 1350 to 1449, which have no history. Payees 1450 to 1499 have
    // neither a rule nor a history.
    r.text = i % 10 == 0 ? "PAYEE " + std::to_string(kPayees * 9 / 10 + i / 10) + " LTD"
                         : "SHOP NUMBER " + std::to_string(i);
    r.op = i % 3 == 0 ? "equals" : "contains";
    // Follows the rule's number, not the payee's: rule 10 is about payee 1351 and gives category
    // 10, while that payee's usual one is 31. Nothing here measures accuracy, so the two need not
    // agree.
    r.category_id = categories[static_cast<std::size_t>(i % kCategories)];
    r.source = "user";
    r.created_at = r.updated_at = "2025-01-01T00:00:00Z";
    store::insert_rule(db, r);
  }
  // A fixed seed, so runs draw the same sequence. The history is drawn first and the new
  // transactions continue from there.
  std::mt19937 random(7);
  std::vector<std::string> ids;
  {
    Transaction tx(db);
    insert_all(db, budget, account, payments(kHistory, random, kPayees * 9 / 10), ids, &categories);
    tx.commit();
  }
  // The history is committed by now, and build_ms covers this call alone.
  auto build_start = Clock::now();
  ai::model_for(db, budget);
  double build_ms = ms_since(build_start);
  // Made once, so each round stores the same rows under new ids.
  std::vector<Tx> fresh = payments(kTransactions, random, kPayees);

  std::vector<double> plain, categorised;
  std::size_t applied = 0, proposed = 0, needing = 0, by_rules = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      // Started before the transaction opens, so that the commit is part of the time. The clean-up
      // below stays outside it.
      auto start = Clock::now();
      Transaction tx(db);
      insert_all(db, budget, account, fresh, ids, nullptr);
      tx.commit();
      plain.push_back(ms_since(start));
    }
    forget_new(db, ids);
    {
      auto start = Clock::now();
      std::string job;
      {
        Transaction tx(db);
        insert_all(db, budget, account, fresh, ids, nullptr);
        // Queued in the same transaction as the rows it names, and committed before run_job is
        // called with its id.
        job = store::enqueue_job(db, budget, store::kNewTransactionsJob,
                                 nlohmann::json{{"transactions", ids}});
        tx.commit();
      }
      ai::run_job(db, job);
      categorised.push_back(ms_since(start));
    }
    ChangeFilters all;
    // Set back each round, so the printed counts are those of the last round.
    applied = proposed = 0;
    // The conditional picks the counter to raise: a status other than "applied" counts as
    // proposed.
    for (const auto& c : list_changes(db, budget, all)) {
      (c.status == "applied" ? applied : proposed) += 1;
    }
    needing = store::needing_category(db, budget, kTransactions).size();
    by_rules = 0;
    for (const auto& r : store::rules_of(db, budget)) by_rules += static_cast<std::size_t>(r.hits);
    forget_new(db, ids);
  }
  double a = median(plain), b = median(categorised);
  std::string steps;
  for (const auto& s : ai::step_names()) steps += (steps.empty() ? "" : ", ") + s;
  std::printf(
      "AI job: %d new transactions, %d rules, model trained on %d (built in %.1f ms); steps: "
      "%s\n",
      kTransactions, kRules, kHistory, build_ms, steps.c_str());
  std::printf(
      "  by rules %zu (all rounds), model: %zu applied, %zu proposed, %zu needing a category\n",
      by_rules, applied, proposed, needing);
  std::printf("  stored without categorising: %8.1f ms (median of %d)\n", a, kRounds);
  std::printf("  stored and categorised:      %8.1f ms (median of %d)\n", b, kRounds);
  std::printf("  ratio: %.2fx (aim: at most 2x)\n", b / a);
  store::job_worker_stopped();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return 0;
}

}  // namespace
}  // namespace tarvel

int main() { return tarvel::run(); }
