// A budget of 100,000 transactions (with its accounts, categories, plan, rules, months and the
// AI's log, made by the million-row generator) written as a budget file and read back into a
// fresh database as a new budget; against the transactions' CSV export of the same budget,
// measured in the same run and printed as ratios.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "budget_file/read_budget_file.h"
#include "budget_file/write_budget_file.h"
#include "ledger/transactions/export_csv.h"
#include "million/million_budget.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "store/budget_file/budget_rows.h"
#include "store/db.h"
#include "store/migrations.h"

namespace {

using Clock = std::chrono::steady_clock;
// Three rounds when asked for (the second argument), else one: the machine is shared.
int rounds = 1;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process in seconds: the machine is shared, so it says more than the
// clock; both are printed.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvel;
  std::int64_t transactions = argc > 1 ? std::stoll(argv[1]) : 100000;
  if (argc > 2) rounds = std::stoi(argv[2]);
  char pattern[] = "/tmp/tarvel-budget-file-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);

  Db from(dir + "/from.sqlite");
  migrate(from);
  std::string budget;
  {
    auto lock = from.lock();
    Transaction tx(from);
    std::string owner = find_or_create_user(from, "owner@example.com", "Olive Owner");
    budget = ensure_personal_budget(from, owner);
    tx.commit();
    auto made = bench::make_million_budget(from, budget, transactions);
    std::fprintf(stderr, "made %lld transactions and %lld log entries\n",
                 static_cast<long long>(made.transactions), static_cast<long long>(made.changes));
  }

  const std::string file = dir + "/budget.jsonl";
  std::vector<double> csv, write, read, csv_cpu, write_cpu, read_cpu;
  std::size_t csv_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    double cpu = cpu_seconds();
    {
      auto turn = from.read();
      std::ofstream out(dir + "/transactions.csv", std::ios::binary);
      std::string text = export_csv(turn.db(), budget);
      out << text;
      csv_bytes = text.size();
    }
    csv.push_back(seconds_since(start));
    csv_cpu.push_back(cpu_seconds() - cpu);

    start = Clock::now();
    cpu = cpu_seconds();
    {
      auto turn = from.read();
      std::ofstream out(file, std::ios::binary);
      write_budget_file(turn.db(), budget, out);
    }
    write.push_back(seconds_since(start));
    write_cpu.push_back(cpu_seconds() - cpu);

    std::string to_path = dir + "/to" + std::to_string(round) + ".sqlite";
    Db to(to_path);
    migrate(to);
    auto lock = to.lock();
    std::string owner;
    {
      Transaction tx(to);
      owner = find_or_create_user(to, "owner@example.com", "Olive Owner");
      tx.commit();
    }
    store::hold_whole_budget_in_memory(to);  // as the import command does
    start = Clock::now();
    cpu = cpu_seconds();
    std::ifstream in(file, std::ios::binary);
    ReadBudget made = read_budget_file(to, in, owner);
    read.push_back(seconds_since(start));
    read_cpu.push_back(cpu_seconds() - cpu);
    if (round == 0) {
      std::fprintf(stderr, "read %zu records as budget %s\n", made.records, made.budget_id.c_str());
    }
  }
  auto file_bytes = std::filesystem::file_size(file);
  double base = median(csv);
  std::printf("budget file of %lld transactions: %.1f MB; transactions CSV %.1f MB\n",
              static_cast<long long>(transactions), file_bytes / 1e6, csv_bytes / 1e6);
  double base_cpu = median(csv_cpu);
  std::printf("                        clock           processor\n");
  std::printf("CSV export (baseline)   %7.2f s  1.00x  %7.2f s  1.00x\n", base, base_cpu);
  std::printf("budget file export      %7.2f s %5.2fx  %7.2f s %5.2fx\n", median(write),
              median(write) / base, median(write_cpu), median(write_cpu) / base_cpu);
  std::printf("budget file import      %7.2f s %5.2fx  %7.2f s %5.2fx\n", median(read),
              median(read) / base, median(read_cpu), median(read_cpu) / base_cpu);
  std::filesystem::remove_all(dir);
  return 0;
}
