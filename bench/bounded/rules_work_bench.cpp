// The categorising and rules work of a 10,000-row statement in a budget of 2,000 rules, against
// a plain insert of the same rows (not part of the tests). Both on the service's own writer,
// with no other work: the rows stored in one database transaction, then the AI's whole job over
// them (rules, the model, the plan's matching, the detectors). Two rule sets: merchants' words,
// and 200-character texts against 500-character payees. The aim: the job within 2x the insert.
// Run: rules_work_bench (a Release build)
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ai/job_queue.h"
#include "base/crypto.h"
#include "base/dates.h"
#include "bench_service.h"
#include "store/ai/jobs_store.h"
#include "store/ledger/imports_store.h"

namespace {

using bench::Bench;
using bench::day;
using bench::ms_since;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRules = 2000;
constexpr int kRows = 10000;

std::string letters(std::mt19937& random, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += i % 7 == 6 ? ' ' : static_cast<char>('A' + random() % 26);
  }
  return out;
}

struct Texts {
  std::vector<std::string> rules;
  std::vector<std::string> payees;
};

// Merchants' words: most rows are some rule's merchant, the rest no rule's.
Texts merchants() {
  Texts t;
  for (int i = 0; i < kRules; ++i) t.rules.push_back("MERCHANT " + std::to_string(i) + " LTD");
  for (int i = 0; i < kRows; ++i) {
    t.payees.push_back(i % 5 == 4 ? "UNKNOWN PLACE " + std::to_string(i)
                                  : "CARD PAYMENT TO MERCHANT " + std::to_string(i % 2500) +
                                        " LTD LONDON");
  }
  return t;
}

// Long texts, nearly alike: the worst case of a plain search.
Texts long_texts() {
  std::mt19937 random(7);
  Texts t;
  for (int i = 0; i < kRules; ++i) t.rules.push_back(std::string(190, 'A') + letters(random, 10));
  for (int i = 0; i < kRows; ++i) t.payees.push_back(std::string(490, 'A') + letters(random, 10));
  return t;
}

void run(const char* what, const Texts& texts) {
  Bench bench(false);
  json cats = bench.call(0, "GET", "/categories");
  const std::string category = cats["categories"][0]["id"];
  for (const auto& text : texts.rules) {
    bench.call(0, "POST", "/rules",
               json{{"text", text},
                    {"op", "contains"},
                    {"direction", "any"},
                    {"category_id", category},
                    {"account_id", nullptr}});
  }
  tarvel::Db& db = bench.service().db();
  const std::string& budget = bench.budget(0);
  const std::string account = bench.account(0);
  tarvel::ImportRecord record;
  record.id = tarvel::new_id("imp");
  record.budget_id = budget;
  record.account_id = account;
  record.filename = "bench.csv";
  record.kind = "csv";
  record.status = "done";
  record.created_at = tarvel::now_timestamp();
  std::vector<tarvel::StoredTransaction> rows;
  std::vector<std::string> ids;
  for (int i = 0; i < kRows; ++i) {
    rows.push_back({tarvel::new_id("t"), day(i / 40), -(100 + i % 997), texts.payees[i], "", ""});
    ids.push_back(rows.back().id);
  }
  auto turn = db.write();
  {
    tarvel::Transaction tx(db);
    tarvel::insert_import(db, record);
    tx.commit();
  }
  auto start = Clock::now();
  {
    tarvel::Transaction tx(db);
    tarvel::insert_imported_transactions(db, budget, account, record.id, rows);
    tx.commit();
  }
  const double insert_ms = ms_since(start);
  std::string job;
  // Jobs are queued only when a worker is there to take them; this bench is that worker.
  tarvel::store::job_worker_started();
  {
    tarvel::Transaction tx(db);
    job = tarvel::store::enqueue_job(db, budget, tarvel::store::kNewTransactionsJob,
                                     json{{"transactions", ids}});
    tx.commit();
  }
  start = Clock::now();
  tarvel::ai::run_job(db, job);
  const double job_ms = ms_since(start);
  tarvel::store::job_worker_stopped();
  if (auto state = tarvel::store::find_job_state(db, job); !state || state->status != "done") {
    std::fprintf(stderr, "the job did not finish: %s %s\n", state ? state->status.c_str() : "gone",
                 state ? state->error.c_str() : "");
  }
  std::printf("%-24s insert %8.0f ms   categorising and rules %8.0f ms   ratio %6.2fx\n", what,
              insert_ms, job_ms, job_ms / insert_ms);
  std::fflush(stdout);
}

}  // namespace

int main() {
  run("merchants' words", merchants());
  run("long texts", long_texts());
  return 0;
}
