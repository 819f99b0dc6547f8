// The budget service under load, over HTTP, as its own process on a database of 100,000
// transactions made through the API (four budgets, three accounts each, interleaved in time).
// Prints figures and ratios measured in the same run; it is not a test.
//
//   service_load_bench [--service PATH] [--seconds N] [--transactions N]
//
// --service runs another build of the service (for a before/after comparison); --seconds
// sets the length of the 100-connection run (30 by default; the other runs scale with it);
// --transactions makes (and keeps) a smaller or larger database than the usual 100,000.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "load_client.h"

// Measures the budget service from outside, as a child process that client threads call over
// loopback HTTP. The database is built once through the API and cached with a small JSON of its
// token and ids. Each run starts the service on a fresh copy, so writes made under load leave the
// cache alone. Three measurements follow in turn on that one service: kept-alive against fresh
// connections, many connections at once, and ordinary clients beside slow ones. Writes from
// earlier measurements stay in the copy for later ones. Figures are only printed: failed requests
// under load do not change the exit code.
extern char** environ;

namespace {

using load::Clock;
using load::Connection;
using load::Reply;
using load::Samples;
using nlohmann::json;
namespace fs = std::filesystem;

// Written once while main reads the arguments, before any thread starts, so the builder threads
// read it without a lock.
int transaction_count = 100000;  // --transactions
// These three numbers shape the cached dataset but are not part of its folder name. The call
// makers index the cached ids with them, so raising one without a new kCacheName would read past
// the end of an older cache. The name arrays in build() also hold exactly kAccountsEach and
// kCategoriesEach entries.
constexpr int kBudgets = 4;
constexpr int kAccountsEach = 3;
constexpr int kCategoriesEach = 8;
// Bump when the way the database is made changes, so a stale cache is not used.
const char* kCacheName = "tarvel-load-bench-v1";

// The service binary as a child process on a free port.
class ServiceProcess {
 public:
  // Returns only once the service has printed its first line, which carries the port, so callers
  // can connect straight away without polling.
  ServiceProcess(const std::string& binary, const std::string& db, bool local_sign_in) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe; its standard error stays the bench's own.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {binary, "--port", "0", "--db", db};
    if (local_sign_in) args.push_back("--local-sign-in");
    // argv holds pointers into the strings of args, so args must be complete before this loop and
    // must outlive the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself and does not report through errno. On success it
    // fills pid_, and the child gets the bench's environment.
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now. If it stayed open, the read loop below would never
    // see end of file when a child exits without printing a line.
    if (rc != 0) throw std::runtime_error("cannot start " + binary);
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    // The port is what follows the last colon, so a colon earlier in the address does no harm. For
    // a line ending in ":41234" and a newline, stoi reads 41234 and stops at the newline.
    auto colon = said.rfind(':');
    if (said.find("listening on") == std::string::npos || colon == std::string::npos) {
      throw std::runtime_error("the service did not start: " + said);
    }
    port_ = std::stoi(said.substr(colon + 1));
  }
  // Waits for the child to end, not just signals it. prepare() moves the database file right after
  // build() returns, and main deletes the run's folder, so the process must have let go of its
  // files by then.
  ~ServiceProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Two copies would each signal and wait for the same process.
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  // Zero never reaches the destructor: a constructor that throws does not lead to one. It matters
  // because kill with pid 0 signals the bench's whole process group.
  pid_t pid_ = 0;
  int port_ = 0;
};

// Everything the runs need to address the database without asking the service. accounts and
// categories run parallel to budgets: accounts[b] holds the account ids of budgets[b].
struct Dataset {
  std::string token;
  std::vector<std::string> budgets;
  std::vector<std::vector<std::string>> accounts;
  std::vector<std::vector<std::string>> categories;
};

json to_json(const Dataset& d) {
  return {{"token", d.token},
          {"budgets", d.budgets},
          {"accounts", d.accounts},
          {"categories", d.categories}};
}

// Fills the struct by position, so the order here must follow the order of Dataset's fields. A
// missing key throws.
Dataset from_json(const json& j) {
  return {j.at("token"), j.at("budgets"), j.at("accounts"), j.at("categories")};
}

// For set-up calls, where nothing can go on without the answer. Only status 200 passes; any other,
// 201 included, throws with the body in the message.
json must(const Reply& reply, const char* what) {
  if (!reply.ok || reply.status != 200) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(reply.status) + " " +
                             reply.body);
  }
  return json::parse(reply.body);
}

// Maps index 0 to count - 1 onto days 0 to 3279, in years of 365 days. For index 50000 of 100000
// the day is 1640: year 2016 + 4, day 180 of that year, month 1 + 180 / 31 = 6, day 1 + 180 % 28 =
// 13, so 2020-06-13. The product is taken in long long because index * 3280 passes the range of
// int above index 654720.
std::string date_of(int index, int count) {
  // Spread over 2016-2024, about 30 a day.
  int day = static_cast<int>(static_cast<long long>(index) * 3280 / count);
  int year = 2016 + day / 365;
  int in_year = day % 365;
  int month = 1 + in_year / 31;
  // At most 28, so the day exists in every month, February included.
  int dom = 1 + in_year % 28;
  if (month > 12) month = 12;
  char text[32];  // room for any int, so the compiler can prove nothing is cut
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dom);
  return text;
}

// build() picks from these with i % 12, so the count there must follow the length of this list.
const char* kPayees[] = {"Tesco",  "Sainsbury's", "Octopus Energy", "Trainline",
                         "Amazon", "Pret",        "Council Tax",    "Employer Ltd",
                         "Boots",  "Shell",       "Netflix",        "Landlord"};

// Makes the database through the API, as the client would: budgets, accounts, categories,
// then the transactions in date order, interleaved across budgets and accounts.
Dataset build(const std::string& binary, const std::string& db) {
  // Declared before the connection, so it is destroyed after it: the client side closes first,
  // then the service is told to stop.
  ServiceProcess service(binary, db, /*local_sign_in=*/true);
  const int port = service.port();
  Connection c(port);
  Dataset d;
  // The token is saved with the dataset and used for all later runs. Those start the service
  // without --local-sign-in, on a copy of this database, so the session made here has to remain
  // valid there.
  d.token = must(c.request("POST", "/api/auth/app", "", R"({"as":"dev","device":"load bench"})"),
                 "sign-in")["token"];
  const json me = must(c.request("GET", "/api/me", d.token), "me");
  for (const auto& b : me["budgets"]) {
    if (b["personal"] == true) d.budgets.push_back(b["id"]);
  }
  // Starts at 1 because the personal budget found above already counts as one of kBudgets; three
  // households make up the four.
  for (int h = 1; h < kBudgets; ++h) {
    d.budgets.push_back(must(c.request("POST", "/api/households", d.token,
                                       json{{"name", "House " + std::to_string(h)}}.dump()),
                             "household")["id"]);
  }
  const char* account_names[] = {"Current", "Savings", "Card"};
  const char* category_names[] = {"Groceries",  "Energy", "Travel",  "Shopping",
                                  "Eating out", "Rent",   "Council", "Salary"};
  for (const auto& budget : d.budgets) {
    const std::string base = "/api/b/" + budget;
    d.accounts.emplace_back();
    d.categories.emplace_back();
    for (int a = 0; a < kAccountsEach; ++a) {
      d.accounts.back().push_back(must(c.request("POST", base + "/accounts", d.token,
                                                 json{{"name", account_names[a]},
                                                      {"opening_pence", 250000},
                                                      {"opening_date", "2016-01-01"}}
                                                     .dump()),
                                       "account")["id"]);
    }
    for (int k = 0; k < kCategoriesEach; ++k) {
      d.categories.back().push_back(must(c.request("POST", base + "/categories", d.token,
                                                   json{{"name", category_names[k]}}.dump()),
                                         "category")["id"]);
    }
  }
  std::printf("making %d transactions through the API (once; kept under /tmp)...\n",
              transaction_count);
  std::fflush(stdout);
  // Equal to kBudgets, so i % kBudgets is the same for all of a thread's rows and each thread
  // fills one budget. Thread 1 takes rows 1, 5, 9 and so on, all for budget 1.
  constexpr int kBuilders = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> builders;
  for (int w = 0; w < kBuilders; ++w) {
    builders.emplace_back([&, w] {
      Connection mine(port);
      for (int i = w; i < transaction_count; i += kBuilders) {
        const int b = i % kBudgets;
        const int a = (i / kBudgets) % kAccountsEach;
        // Row 25 goes to budget 25 % 4 = 1 and account (25 / 4) % 3 = 0, with amount -(925 %
        // 20000) - 1 = -926. Each 17th row is income of 180000 instead; the others lie between
        // -20000 and -1.
        json body = {{"account_id", d.accounts[b][a]},
                     {"date", date_of(i, transaction_count)},
                     {"amount", i % 17 == 0 ? 180000 : -((i * 37) % 20000) - 1},
                     {"payee", kPayees[i % 12]},
                     {"description", "CARD PAYMENT " + std::to_string(i)}};
        // Seven rows in ten get a category; the rest are stored without one.
        if (i % 10 < 7) body["category_id"] = d.categories[b][i % kCategoriesEach];
        Reply r =
            mine.request("POST", "/api/b/" + d.budgets[b] + "/transactions", d.token, body.dump());
        if (!r.ok || r.status != 200) ++failures;
      }
    });
  }
  for (auto& t : builders) t.join();
  // Throwing here keeps an incomplete database out of the cache, since prepare() has not yet
  // written dataset.json.
  if (failures > 0) throw std::runtime_error("some transactions were not stored");
  return d;
}

// The cached database (made on first use) copied into `dir`; answers its dataset.
Dataset prepare(const std::string& binary, const fs::path& dir) {
  std::string name = kCacheName;
  // Each other size has its own cache folder, so switching between sizes does not rebuild the
  // usual one.
  if (transaction_count != 100000) name += "-" + std::to_string(transaction_count);
  const fs::path cache = fs::temp_directory_path() / name;
  const fs::path cached_db = cache / "budget.sqlite";
  const fs::path cached_json = cache / "dataset.json";
  // dataset.json is written last and serves as the mark of a finished cache. A build that broke
  // off leaves none, so the next run clears the folder and starts again.
  if (!fs::exists(cached_json)) {
    fs::remove_all(cache);
    fs::create_directories(cache / "making");
    Dataset d = build(binary, (cache / "making" / "budget.sqlite").string());
    // Only the main database file is kept; anything else the service left in "making" is deleted
    // by the next line. This relies on build() having waited for the service to end.
    fs::rename(cache / "making" / "budget.sqlite", cached_db);
    fs::remove_all(cache / "making");
    std::ofstream(cached_json) << to_json(d).dump();
  }
  fs::copy_file(cached_db, dir / "budget.sqlite", fs::copy_options::overwrite_existing);
  json j;
  std::ifstream(cached_json) >> j;
  return from_json(j);
}

// One request of the mix. Readers: lists (some filtered), accounts, categories, /api/me.
struct Call {
  std::string method, path, body;
  bool write = false;
};

// Shares out of 100: first page of transactions 25, filtered list 15, accounts 25, categories 10,
// /api/me 25.
Call reader_call(const Dataset& d, std::mt19937& rng) {
  const int b = static_cast<int>(rng() % kBudgets);
  const std::string base = "/api/b/" + d.budgets[static_cast<std::size_t>(b)];
  const unsigned pick = rng() % 100;
  if (pick < 25) return {"GET", base + "/transactions?limit=50&offset=0", "", false};
  if (pick < 40) {
    const auto& account = d.accounts[static_cast<std::size_t>(b)][rng() % kAccountsEach];
    return {"GET",
            base + "/transactions?account=" + account +
                "&from=2019-01-01&to=2021-12-31&q=tesco&limit=50&offset=0",
            "", false};
  }
  if (pick < 65) return {"GET", base + "/accounts", "", false};
  if (pick < 75) return {"GET", base + "/categories", "", false};
  return {"GET", "/api/me", "", false};
}

Call accounts_call(const Dataset& d, std::mt19937& rng) {
  return {"GET", "/api/b/" + d.budgets[rng() % kBudgets] + "/accounts", "", false};
}

// The day is a single digit from 1 to 9, so the "0" before it always gives a valid date. The
// amount is cast to int before the minus sign, since negating the generator's unsigned value would
// wrap to a huge positive number.
Call writer_call(const Dataset& d, std::mt19937& rng) {
  const auto b = static_cast<std::size_t>(rng() % kBudgets);
  json body = {{"account_id", d.accounts[b][rng() % kAccountsEach]},
               {"date", "2025-03-0" + std::to_string(1 + rng() % 9)},
               {"amount", -static_cast<int>(1 + rng() % 9999)},
               {"payee", "Load bench"}};
  return {"POST", "/api/b/" + d.budgets[b] + "/transactions", body.dump(), true};
}

struct Result {
  Samples reads, writes;
  double seconds = 0;
  int connections_opened = 0;
  // Merges into a copy, so reads and writes can still be printed apart afterwards.
  Samples all() const {
    Samples s = reads;
    s.merge(writes);
    return s;
  }
};

using CallMaker = Call (*)(const Dataset&, std::mt19937&);

// `readers` and `writers` kept-alive connections for `seconds`; `mixed` connections pick a
// write one time in five. Readers make `read` calls (the mix by default).
Result run(int port, const Dataset& d, int readers, int writers, int mixed, double seconds,
           CallMaker read = reader_call) {
  // One slot per thread, sized before any thread starts and never resized. Each thread writes only
  // to its own slot, so no lock is needed, and the slots are read after the joins.
  std::vector<Result> parts(static_cast<std::size_t>(readers + writers + mixed));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < readers + writers + mixed; ++i) {
    threads.emplace_back([&, i] {
      // The seed depends only on the thread's index, so each thread draws the same sequence of
      // calls in each run and with each build of the service.
      std::mt19937 rng(static_cast<unsigned>(1234 + i));
      Connection c(port);
      Result& mine = parts[static_cast<std::size_t>(i)];
      while (!stop) {
        // The index decides the role: readers come first, then writers, then mixed. With 80
        // readers and 20 writers, threads 0 to 79 read and 80 to 99 write.
        Call call = i < readers             ? read(d, rng)
                    : i < readers + writers ? writer_call(d, rng)
                    : rng() % 5 == 0        ? writer_call(d, rng)
                                            : read(d, rng);
        Reply r = c.request(call.method, call.path, d.token, call.body);
        (call.write ? mine.writes : mine.reads).add(r);
      }
      mine.connections_opened = c.opened();
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  Result total;
  // Taken after the joins, because requests under way when stop is set are still finished and
  // counted.
  total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& p : parts) {
    total.reads.merge(p.reads);
    total.writes.merge(p.writes);
    total.connections_opened += p.connections_opened;
  }
  return total;
}

void print(const char* name, const Samples& s, double seconds) {
  std::printf("  %-34s %8ld answered %5ld failed %9.1f /s   p50 %7.2f ms   p99 %8.2f ms\n", name,
              s.count(), s.failures, static_cast<double>(s.count()) / seconds, s.percentile(50),
              s.percentile(99));
}

// A small request, one after another: all on one kept-alive connection, or each on its own.
void kept_alive_against_fresh(int port, const Dataset& d) {
  constexpr int kRequests = 2000;
  Samples kept, fresh;
  Connection c(port);
  for (int i = 0; i < 50; ++i) c.request("GET", "/api/me", d.token);  // warm up
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) kept.add(c.request("GET", "/api/me", d.token));
  const double kept_s = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  // Making and dropping the connection falls inside the timed loop, so fresh_s carries the whole
  // cost of a connection per request.
  for (int i = 0; i < kRequests; ++i) {
    Connection one(port);
    fresh.add(one.request("GET", "/api/me", d.token));
  }
  const double fresh_s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("\nGET /api/me, %d in a row\n", kRequests);
  print("one kept-alive connection", kept, kept_s);
  print("a fresh connection each", fresh, fresh_s);
  // Below 1 favours the kept-alive connection for the two times; for throughput it is above 1 that
  // does.
  std::printf("  kept-alive / fresh: median %.2fx, p99 %.2fx, throughput %.2fx  (aim: <= 1x)\n",
              kept.percentile(50) / fresh.percentile(50),
              kept.percentile(99) / fresh.percentile(99),
              (static_cast<double>(kept.count()) / kept_s) /
                  (static_cast<double>(fresh.count()) / fresh_s));
  std::printf("  connections opened for the kept-alive run: %d\n", c.opened());
}

void many_connections(int port, const Dataset& d, double seconds) {
  // hardware_concurrency may answer 0 when the number is unknown; at least 1 keeps the divisions
  // below valid.
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("\nmixed calls: lists, filtered lists, accounts, categories, /api/me; writes\n");
  Result one = run(port, d, 0, 0, 1, seconds / 3);
  print("1 connection, 1 write in 5", one.all(), one.seconds);
  Result hundred = run(port, d, 80, 20, 0, seconds);
  print("100 connections: all", hundred.all(), hundred.seconds);
  print("  80 readers", hundred.reads, hundred.seconds);
  print("  20 writers", hundred.writes, hundred.seconds);
  // The same 20 writers without readers, as the base for the last line of figures.
  Result writers = run(port, d, 0, 20, 0, seconds / 3);
  print("20 writers alone", writers.writes, writers.seconds);
  const Samples all = hundred.all();
  // With 100 requests waiting and one served per core at a time, the last waits about 100 / cores
  // turns. On 8 cores with a single median of 0.8 ms that is 10 ms, so a measured p99 of 15 ms
  // prints as 1.50x.
  const double expected_p99 = 100.0 / cores * one.all().percentile(50);
  std::printf("  every request answered: %s (%ld failed); connections opened %d for 100\n",
              all.failures == 0 ? "yes" : "NO", all.failures, hundred.connections_opened);
  std::printf("  throughput, 100 connections / 1: %.2fx\n",
              (static_cast<double>(all.count()) / hundred.seconds) /
                  (static_cast<double>(one.all().count()) / one.seconds));
  std::printf(
      "  p99 %.1f ms / (100 connections / %.0f cores x single median %.2f ms = %.1f ms): "
      "%.2fx\n",
      all.percentile(99), cores, one.all().percentile(50), expected_p99,
      all.percentile(99) / expected_p99);
  // The mix is heavy-tailed (a list costs many times /api/me), so a fair queue's wait is
  // better told by the mean than by the median.
  const double mean_ms = 1000.0 * one.seconds / static_cast<double>(one.all().count());
  std::printf("  p99 / (100 connections / %.0f cores x single mean %.2f ms = %.1f ms): %.2fx\n",
              cores, mean_ms, 100.0 / cores * mean_ms,
              all.percentile(99) / (100.0 / cores * mean_ms));
  std::printf("  writers beside readers / alone: throughput %.2fx, p50 %.2fx, p99 %.2fx\n",
              (static_cast<double>(hundred.writes.count()) / hundred.seconds) /
                  (static_cast<double>(writers.writes.count()) / writers.seconds),
              hundred.writes.percentile(50) / writers.writes.percentile(50),
              hundred.writes.percentile(99) / writers.writes.percentile(99));
}

// Clients that send a request's head a byte every 3 s, reconnecting when cut off.
void slow_clients(int port, const Dataset& d, double seconds) {
  constexpr int kSlow = 40;
  constexpr int kOrdinary = 4;
  std::printf("\n%d slow clients (a byte every 3 s) beside %d ordinary connections\n", kSlow,
              kOrdinary);
  // One kind of call (a budget's accounts, as a page asks for them), so that the spread of
  // the answers shows what the slow clients do and not the spread of a mix.
  Result alone = run(port, d, kOrdinary, 0, 0, seconds / 2, accounts_call);
  print("ordinary, no slow clients", alone.reads, alone.seconds);

  std::atomic<bool> stop{false};
  std::atomic<int> cut_off{0};
  // A single thread drives all the slow connections in rounds, one byte to each per round. The
  // first request line alone is 22 bytes, about a minute at this pace, so in a run of 20 s each
  // connection gets only some eight bytes out.
  std::thread slow([&] {
    const std::string head = "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nAuthorization: Bearer " + d.token + "\r\nX-Slow: ";
    auto connect = [&] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ::send(fd, head.data(), 1, MSG_NOSIGNAL);
      return fd;
    };
    std::vector<int> fds;
    // Counts the bytes of head already sent on each connection. It starts at 1 because connect()
    // sends the first byte itself, which is also why it goes back to 1 after a reconnect.
    std::vector<std::size_t> sent(kSlow, 1);
    for (int i = 0; i < kSlow; ++i) fds.push_back(connect());
    while (!stop) {
      for (int i = 0; i < kSlow; ++i) {
        auto& at = sent[static_cast<std::size_t>(i)];
        int& fd = fds[static_cast<std::size_t>(i)];
        // Past the end of head, the X-Slow value simply grows by one 'a' after another, so the
        // header section never ends and the request is never complete.
        char byte = at < head.size() ? head[at] : 'a';
        char answer;
        // Peeks without waiting. A result of 0 means the service closed the connection, more than
        // 0 that it answered; both count as cut off. A quiet open connection gives -1, and then
        // the send decides: on a reset connection it fails.
        if (::recv(fd, &answer, 1, MSG_DONTWAIT | MSG_PEEK) >= 0 ||
            ::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
          ::close(fd);
          ++cut_off;
          fd = connect();
          at = 1;
        } else {
          ++at;
        }
      }
      // The 3 s pause is cut into steps of 100 ms so that the thread notices stop soon and the
      // join below does not wait out a whole pause.
      for (int t = 0; t < 30 && !stop; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) ::close(fd);
  });
  // Gives the slow connections time to open before the measured run begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Result beside = run(port, d, kOrdinary, 0, 0, seconds, accounts_call);
  stop = true;
  slow.join();
  print("ordinary, beside slow clients", beside.reads, beside.seconds);
  std::printf(
      "  beside slow clients: p99 / median %.2fx (aim < 10x); median vs alone %.2fx; "
      "slow connections cut off %d\n",
      beside.reads.percentile(99) / beside.reads.percentile(50),
      beside.reads.percentile(50) / alone.reads.percentile(50), cut_off.load());
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = TARVEL_SERVICE_BINARY;
  double seconds = 30;
  // Arguments are read in pairs of name and value. An unknown name is passed over with its value,
  // and a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--service")
      binary = argv[i + 1];
    else if (name == "--seconds")
      seconds = std::stod(argv[i + 1]);
    else if (name == "--transactions")
      transaction_count = std::stoi(argv[i + 1]);
  }
  // A write to a connection the service has closed must come back as an error, not end the bench.
  // Ignored signals stay ignored in a spawned program, so the service starts with the same
  // setting.
  signal(SIGPIPE, SIG_IGN);
  // mkdtemp writes the folder's real name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/tarvel-load-bench-run-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  try {
    Dataset d = prepare(binary, dir);
    // Lives inside the try block, so on success and on an exception alike the service has ended
    // before the folder is removed.
    ServiceProcess service(binary, (dir / "budget.sqlite").string(), false);
    std::printf("service %s on a database of %d transactions; %u cores\n", binary.c_str(),
                transaction_count, std::thread::hardware_concurrency());
    kept_alive_against_fresh(service.port(), d);
    many_connections(service.port(), d, seconds);
    slow_clients(service.port(), d, seconds * 2 / 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "service_load_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
