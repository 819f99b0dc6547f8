// A household server under load as people reach it: the service behind nginx over TLS (the
// example site's proxying), first on SQLite and then on PostgreSQL, each from a fresh database
// with 20 household budgets; 100 clients, five to a budget, each on its own kept-alive https
// connection, read the pages' lists and add a transaction one call in five. Prints throughput
// and latencies for each engine and PostgreSQL's against SQLite's; it is not a test.
//
//   household_load_bench [--service PATH] [--seconds N]
//
// PostgreSQL is a throwaway server in a temporary folder on a Unix socket, as the tests use.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "proxy_process.h"
#include "testing/postgresql_server.h"

// POSIX leaves it to the program to declare this; it hands our environment on to the programs
// started.
extern char** environ;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Clients are dealt out by their number modulo the budgets, so kClients should stay a multiple of
// kBudgets for equal load.
constexpr int kBudgets = 20;
constexpr int kClients = 100;
constexpr int kTransactionsEach = 300;

// A program's standard output.
std::string output_of(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end; it has no use for the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The pointers lead into the strings of args, which is our own copy and outlives the call. The
  // list must end in a null pointer. posix_spawn does not search PATH, so args[0] has to be a
  // path.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  std::string said;
  char buffer[4096];
  // Reads to the end before waiting, or a child with more to say than the pipe holds would block
  // while we wait for it. The end is seen only because our own copy of the write end was closed
  // above.
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal counts as failed too. The message names args[1], the subcommand, so
  // callers pass at least two arguments.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[1] + " failed: " + said);
  }
  while (!said.empty() && said.back() == '\n') said.pop_back();
  // Without its trailing newlines the output can be used as it is, as the token is in a request
  // header.
  return said;
}

// Holds the latencies of successful calls only; failures are counted apart, with the text of the
// first one.
struct Samples {
  std::vector<double> ms;
  long failures = 0;
  std::string first_failure;
  void merge(const Samples& other) {
    // Keeps the text already held, so after merging, the first failure is that of the
    // lowest-numbered client that had one, not the earliest in time.
    if (first_failure.empty()) first_failure = other.first_failure;
    ms.insert(ms.end(), other.ms.begin(), other.ms.end());
    failures += other.failures;
  }
  // Sorts the samples in place, so their order of arrival is lost. The position is rounded down:
  // for p = 99 and 1,000 samples, 0.99 * 999 = 989.01 gives index 989. With no samples it returns
  // 0, before size() - 1 could wrap round.
  double percentile(double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(ms.size() - 1));
    return ms[at];
  }
};

struct Household {
  std::string id, account;
};

struct Result {
  Samples reads, writes;
  double seconds = 0;
};

// For calls the bench can't go on without: anything but a 200, even another 2xx, throws with the
// answer's text.
json must(const httplib::Result& r, const char* what) {
  if (!r || r->status != 200) {
    throw std::runtime_error(std::string(what) + " failed: " +
                             (r ? std::to_string(r->status) + " " + r->body : "no answer"));
  }
  return json::parse(r->body);
}

// The households, made and filled through the service's own port.
std::vector<Household> fill(int port, const std::string& token) {
  // Filling goes straight to the service over plain HTTP; nginx is not started until the budgets
  // are full.
  httplib::Client c("127.0.0.1", port);
  c.set_bearer_token_auth(token);
  c.set_keep_alive(true);
  std::vector<Household> made;
  for (int h = 0; h < kBudgets; ++h) {
    const std::string id =
        must(c.Post("/api/households", json{{"name", "House " + std::to_string(h)}}.dump(),
                    "application/json"),
             "household")["id"];
    const std::string base = "/api/b/" + id;
    must(c.Post(base + "/terms", R"({"accept":true})", "application/json"), "terms");
    must(c.Post(base + "/setup", R"({"month_start":1,"starter":true})", "application/json"),
         "setup");
    const std::string account = must(
        c.Post(base + "/accounts",
               json{{"name", "Joint"}, {"opening_pence", 250000}, {"opening_date", "2025-01-01"}}
                   .dump(),
               "application/json"),
        "account")["id"];
    made.push_back({id, account});
  }
  // From here on the list of households is only read, so the fillers share it without a lock.
  std::vector<std::thread> fillers;
  for (int w = 0; w < 4; ++w) {
    fillers.emplace_back([&, w] {
      httplib::Client mine("127.0.0.1", port);
      mine.set_bearer_token_auth(token);
      mine.set_keep_alive(true);
      // Filler w takes every fourth number from w, so the four cover 0 to 5,999 once and each
      // budget gets 300. As 20 is a multiple of 4, a filler keeps to its own five budgets (filler
      // 1 to 1, 5, 9, 13 and 17), and no two write to the same one.
      for (int i = w; i < kBudgets * kTransactionsEach; i += 4) {
        const Household& h = made[static_cast<std::size_t>(i % kBudgets)];
        // Values follow from i, so both engines get the same rows: i = 23 gives 2025-06-13 and
        // -852. Months 1 to 9 and days 10 to 19 are always real dates.
        json body = {{"account_id", h.account},
                     {"date", "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)},
                     {"amount", -(1 + (i * 37) % 9999)},
                     {"payee", i % 3 ? "Tesco" : "Octopus Energy"}};
        must(mine.Post("/api/b/" + h.id + "/transactions", body.dump(), "application/json"),
             "transaction");
      }
    });
  }
  for (auto& t : fillers) t.join();
  return made;
}

// Runs all the clients for the given time and merges what they saw. Each sends its next call only
// after the last was answered, so slower answers also mean fewer calls.
Result load(int port, const std::string& cert, const std::string& token,
            const std::vector<Household>& households, double seconds) {
  // Sized before any thread starts, so the clients' references stay valid. Each client writes only
  // its own element and the merge waits for the joins, so no lock is needed.
  std::vector<Result> parts(kClients);
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  const auto start = Clock::now();
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const Household& h = households[static_cast<std::size_t>(i % kBudgets)];
      const std::string base = "/api/b/" + h.id;
      // The host has to be the name in the certificate. That certificate is self-signed, so it
      // also serves as the authority to check against.
      httplib::SSLClient c("localhost", port);
      c.set_ca_cert_path(cert);
      c.enable_server_certificate_verification(true);
      c.set_bearer_token_auth(token);
      c.set_keep_alive(true);
      // A fixed seed for each client makes it draw the same sequence of calls on both engines; how
      // far it gets depends on the engine's speed.
      std::mt19937 rng(static_cast<unsigned>(7 + i));
      Result& mine = parts[static_cast<std::size_t>(i)];
      while (!stop) {
        // One draw picks the call: 20 in 100 add a transaction, 30 list transactions, 15 read the
        // home page, 15 the accounts, 10 the review count and 10 the user. The limits below are
        // cumulative, so their order matters.
        const unsigned pick = rng() % 100;
        const bool write = pick < 20;
        const auto sent = Clock::now();
        httplib::Result r = [&] {
          if (write) {
            // The cast comes before the minus sign because the generator's numbers are unsigned,
            // and negating one would wrap to a huge positive amount.
            json body = {{"account_id", h.account},
                         {"date", "2025-10-0" + std::to_string(1 + rng() % 9)},
                         {"amount", -static_cast<int>(1 + rng() % 9999)},
                         {"payee", "Load bench"}};
            return c.Post(base + "/transactions", body.dump(), "application/json");
          }
          if (pick < 50) return c.Get(base + "/transactions?limit=50&offset=0");
          if (pick < 65) return c.Get(base + "/home");
          if (pick < 80) return c.Get(base + "/accounts");
          if (pick < 90) return c.Get(base + "/review/count");
          return c.Get("/api/me");
        }();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        Samples& into = write ? mine.writes : mine.reads;
        // Failed calls stay out of the latencies, so quick refusals can't make an engine look
        // fast.
        if (r && r->status >= 200 && r->status < 300) {
          into.ms.push_back(ms);
        } else {
          if (into.failures++ == 0) {
            into.first_failure = r ? std::to_string(r->status) + " " + r->body.substr(0, 200)
                                   : httplib::to_string(r.error());
          }
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Checked between calls, so each client finishes the one it is waiting for.
  stop = true;
  for (auto& t : clients) t.join();
  Result total;
  // Measured after the joins, since the calls finished after the stop are counted as well.
  total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& p : parts) {
    total.reads.merge(p.reads);
    total.writes.merge(p.writes);
  }
  return total;
}

struct Figures {
  double per_second = 0, p50 = 0, p99 = 0, write_p99 = 0;
  long failures = 0;
};

// Measures one engine from an empty database to its printed figures. The service and nginx live as
// long as this call, so the two engines never compete for the machine.
Figures run_on(const std::string& engine, const std::string& binary, const fs::path& dir,
               const std::string& cert, double seconds) {
  const std::string db = engine == "sqlite"
                             ? (dir / "budget.sqlite").string()
                             : tarvel::testing::PostgresqlServer::instance().fresh_database(false);
  // Chosen before either process starts: the service is told its public address at its start, and
  // nginx has to listen on that same port later.
  const int public_port = household::free_port();
  household::ServiceProcess service(binary, {"--database", db, "--public-url",
                                             "https://localhost:" + std::to_string(public_port)});
  // The user must exist before a token can be made for that address. Both commands work on the
  // database the running service uses.
  output_of({binary, "user", "add", "--database", db, "--email", "owner@example.com", "--name",
             "Olive Owner"});
  const std::string token =
      output_of({binary, "token", "--database", db, "--email", "owner@example.com"});
  std::printf("%s: making %d budgets of %d transactions...\n", engine.c_str(), kBudgets,
              kTransactionsEach);
  std::fflush(stdout);
  const std::vector<Household> households = fill(service.port(), token);
  const fs::path proxy_dir = dir / ("nginx-" + engine);
  fs::create_directories(proxy_dir);
  // Needs the port the service got, so it comes after it; being destroyed in reverse order, nginx
  // stops before the service behind it.
  household::ProxyProcess proxy(proxy_dir.string(), public_port, service.port(), cert);
  // A fifth of the measured time, 4 s for the usual 20. The figures are dropped, but the
  // transactions it adds stay in the database.
  load(public_port, cert, token, households, seconds / 5);  // warm up
  Result r = load(public_port, cert, token, households, seconds);
  // A copy, so that the writes remain apart for their own p99.
  Samples all = r.reads;
  all.merge(r.writes);
  Figures f;
  // Successful answers only; failures are reported beside the rate.
  f.per_second = static_cast<double>(all.ms.size()) / r.seconds;
  f.p50 = all.percentile(50);
  f.p99 = all.percentile(99);
  f.write_p99 = r.writes.percentile(99);
  f.failures = all.failures;
  std::printf(
      "  %-10s %9.1f answers/s  p50 %7.2f ms  p99 %8.2f ms  writes' p99 %8.2f ms  "
      "failed %ld\n",
      engine.c_str(), f.per_second, f.p50, f.p99, f.write_p99, f.failures);
  if (!all.first_failure.empty()) {
    std::printf("    the first failure: %s\n", all.first_failure.c_str());
  }
  std::fflush(stdout);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = TARVEL_SERVICE_BINARY;
  double seconds = 20;
  // Options come in pairs of name and value. A last name without a value is not looked at, and
  // unknown names are passed over silently.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--service") binary = argv[i + 1];
    if (name == "--seconds") seconds = std::stod(argv[i + 1]);
  }
  // Writing to a connection the other side has closed then returns an error, where the signal
  // would end the whole bench.
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/tarvel-household-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  int status = 0;
  try {
    const std::string cert = household::make_certificate(dir.string());
    std::printf("%d clients across %d budgets through nginx over TLS, %.0f s each; %u cores\n",
                kClients, kBudgets, seconds, std::thread::hardware_concurrency());
    std::fflush(stdout);
    Figures sqlite = run_on("sqlite", binary, dir, cert, seconds);
    Figures postgresql = run_on("postgresql", binary, dir, cert, seconds);
    // Above 1, the throughput ratio favours PostgreSQL, but the latency ratios favour SQLite.
    std::printf("PostgreSQL / SQLite: throughput %.2fx, p50 %.2fx, p99 %.2fx, writes' p99 %.2fx\n",
                postgresql.per_second / sqlite.per_second, postgresql.p50 / sqlite.p50,
                postgresql.p99 / sqlite.p99, postgresql.write_p99 / sqlite.write_p99);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "household_load_bench: %s\n", e.what());
    status = 1;
  }
  // Reached after a failure too, so the folder goes either way.
  fs::remove_all(dir);
  return status;
}
