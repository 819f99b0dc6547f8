// How the real service binary holds up (not part of the tests):
//   crash      5 kill -9 while 50 clients write; every acknowledged write kept, none twice
//   full-disk  the database's disk fills up (a small tmpfs, needs root): 507, reads go on,
//              nothing acknowledged is lost, and writes resume once there is room
//   malformed  20,000 malformed requests: no 5xx, no crash
//   memory     large answers in parallel: the resident size at its peak and after
//
//   service_hold_bench MODE [path of tarvel-budget-service]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/db.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Runs the service binary as a child process on a new database in a temporary directory, drives it
// over HTTP and turns what it saw into the exit status. Every mode begins with start, which learns
// the port from the child's first line of output, and set_up, which signs in and makes an account.
// The crash and full-disk modes sort the payees they send by the answer they got; once the service
// has stopped, verify compares them with the rows in the database file. The malformed mode judges
// by statuses and by whether the service still answers, while the memory mode only reports
// figures.
std::string g_binary = "build/service/tarvel-budget-service";
// The child that die must take down with it. It is atomic because die can be called from a client
// thread while start wrote the value on the main one.
std::atomic<pid_t> g_child{-1};

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  // The test keeps the initial -1 away from kill, where a pid of -1 means every process the user
  // may signal.
  if (g_child > 0) kill(g_child, SIGKILL);
  std::exit(1);
}

// The service as a child process.
struct Child {
  pid_t pid = -1;
  int port = 0;
  // Read end of the pipe on the child's standard output. It stays open while the child runs, since
  // a later write by the service to that output would fail without a reader; kill_hard and stop
  // close it.
  int out = -1;
};

// Forks, runs the binary and blocks until it has printed its first line, so a caller can connect
// as soon as this returns. Port 0 lets the system choose a free port; the real one is then taken
// from the line. A line that doesn't begin with "listening on" ends the whole run.
Child start(const std::string& db, int port) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::string p = std::to_string(port);
    execl(g_binary.c_str(), g_binary.c_str(), "--port", p.c_str(), "--db", db.c_str(),
          "--local-sign-in", static_cast<char*>(nullptr));
    // Reached only when execl failed. _exit skips the exit handlers and the buffered output copied
    // from the parent, which would otherwise run or be printed twice.
    _exit(127);
  }
  // The parent must give up its copy of the write end: otherwise a child that dies before printing
  // would never bring end of file, and the read loop below would hang.
  close(fds[1]);
  g_child = pid;
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  // The port is what follows the last colon, so colons earlier in the line do no harm: a line
  // ending in ":43127" gives 43127.
  auto colon = line.rfind(':');
  if (line.rfind("listening on", 0) != 0 || colon == std::string::npos) die("no start: " + line);
  return Child{pid, std::stoi(line.substr(colon + 1)), fds[0]};
}

// SIGKILL can't be caught, so the service gets no chance to finish a write or close its database.
// Waiting for the process to be gone means its port and file locks are released before a restart.
void kill_hard(Child& child) {
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  close(child.out);
}

// Asks the service to end and waits, without a time limit, until it has. Callers that go on to
// read the database file or unmount its disk rely on that wait.
void stop(Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.out);
}

// With WNOHANG, waitpid answers 0 while the child runs. It answers the pid once the child has
// ended, which also reaps it, and -1 on later calls; both count as not alive.
bool alive(const Child& child) { return waitpid(child.pid, nullptr, WNOHANG) == 0; }

// Reads one figure from the kernel's status file of the process. For "VmRSS:   51200 kB" the field
// name and its colon are cut off, stol skips the blanks and stops before the unit, giving 51200.
// The answer is -1 when no line starts with the field.
long rss_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  }
  return -1;
}

struct Api {
  int port;
  std::string token;
  // Makes a client for each call, so threads can share one Api without a lock. The result is empty
  // when no answer came, which callers must test before they read a status. A body given with GET
  // or DELETE is dropped, a null one is sent as empty text, and a method not named here goes out
  // as POST.
  httplib::Result call(const std::string& method, const std::string& path,
                       const json& body = nullptr) const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    if (method == "GET") return c.Get(path, h);
    if (method == "DELETE") return c.Delete(path, h);
    std::string text = body.is_null() ? "" : body.dump();
    if (method == "PATCH") return c.Patch(path, h, text, "application/json");
    if (method == "PUT") return c.Put(path, h, text, "application/json");
    return c.Post(path, h, text, "application/json");
  }
  // For steps the run can't do without: anything but a 200 ends the program with the method, path
  // and answer, so callers use the JSON without checking.
  json ok(const std::string& method, const std::string& path, const json& body = nullptr) const {
    auto r = call(method, path, body);
    if (!r || r->status != 200) {
      die(method + " " + path + ": " +
          (r ? std::to_string(r->status) + " " + r->body : "no answer"));
    }
    return json::parse(r->body);
  }
};

// A signed-in user with a budget and an account.
struct Setup {
  Api api;
  // The address of the personal budget, without a slash at the end; callers add "/transactions"
  // and the like.
  std::string base;
  std::string account;
};

Setup set_up(int port) {
  // The token starts empty, so the sign-in request carries no Authorization header; the calls
  // after it use the token it returned.
  Setup s{{port, ""}, "", ""};
  s.api.token = s.api.ok("POST", "/api/auth/app", {{"as", "dev"}})["token"];
  json me = s.api.ok("GET", "/api/me");
  for (const auto& b : me["budgets"]) {
    if (b["personal"] == true) s.base = "/api/b/" + b["id"].get<std::string>();
  }
  s.account = s.api.ok("POST", s.base + "/accounts",
                       {{"name", "Current"}, {"opening_date", "2025-01-01"}})["id"];
  return s;
}

json transaction(const std::string& account, const std::string& payee, int amount) {
  return {{"account_id", account}, {"date", "2025-02-01"}, {"amount", amount}, {"payee", payee}};
}

// Payees in the database and how often each is there; and the integrity check's answer.
std::map<std::string, int> stored_payees(const std::string& db_path, std::string& integrity) {
  // Opens the database file directly, past the service, so the result shows what is on the disk
  // and not what the service says.
  tarvel::Db db(db_path);
  auto check = db.prepare("PRAGMA integrity_check");
  check.step();
  // SQLite answers a single row "ok" when it finds nothing wrong; otherwise the first row
  // describes a problem, and that text is what gets printed.
  integrity = check.text(0);
  std::map<std::string, int> out;
  auto rows = db.prepare("SELECT payee, COUNT(*) FROM transactions GROUP BY payee");
  while (rows.step()) out[rows.text(0)] = static_cast<int>(rows.integer(1));
  return out;
}

// Compares the stored payees with what the clients were told and answers 0 or 1. It relies on each
// payee being sent once, so a count of 2 means one request was stored twice.
int verify(const std::string& db_path, const std::set<std::string>& acknowledged,
           const std::set<std::string>& unknown) {
  std::string integrity;
  auto stored = stored_payees(db_path, integrity);
  int lost = 0, twice = 0, unknown_kept = 0, strange = 0;
  for (const auto& p : acknowledged) {
    if (stored.count(p) == 0) ++lost;
  }
  for (const auto& [payee, n] : stored) {
    if (n > 1) ++twice;
    // A request without an answer may rightly be stored or not, so it is only counted. A stored
    // payee in neither set is an error; this also catches a write that was refused with a status
    // yet kept.
    if (unknown.count(payee)) {
      ++unknown_kept;
    } else if (!acknowledged.count(payee)) {
      ++strange;
    }
  }
  std::printf(
      "acknowledged %zu, unanswered %zu (of which kept %d), lost %d, stored twice %d, "
      "stored but never sent %d, integrity_check: %s\n",
      acknowledged.size(), unknown.size(), unknown_kept, lost, twice, strange, integrity.c_str());
  return lost == 0 && twice == 0 && strange == 0 && integrity == "ok" ? 0 : 1;
}

int crash(const std::string& dir) {
  std::string db = dir + "/budget.sqlite";
  Child child = start(db, 0);
  Setup s = set_up(child.port);
  std::atomic<bool> stopping{false};
  std::mutex m;
  std::set<std::string> acknowledged, unknown;
  std::atomic<int> refused{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 50; ++w) {
    writers.emplace_back([&, w] {
      for (int k = 0; !stopping; ++k) {
        // Writer and attempt number make the payee unique, as in "writer 7 #12", so a row can be
        // traced to one request.
        std::string payee = "writer " + std::to_string(w) + " #" + std::to_string(k);
        auto r = s.api.call("POST", s.base + "/transactions", transaction(s.account, payee, -k));
        // Taken only after the answer is in, so the 50 requests overlap and just the bookkeeping
        // is done one at a time.
        std::lock_guard<std::mutex> lock(m);
        if (r && r->status == 200) {
          acknowledged.insert(payee);
        } else if (r) {
          ++refused;
        } else {
          // Sent, but no answer (the service died): it may or may not have been kept.
          unknown.insert(payee);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });
  }
  // A fixed seed repeats the same series of pauses in every run.
  std::mt19937 random(42);
  // Reads the size under the lock because the writers insert into the set at the same time.
  auto acknowledged_now = [&] {
    std::lock_guard<std::mutex> lock(m);
    return acknowledged.size();
  };
  for (int round = 0; round < 5; ++round) {
    // Writes must be under way again before each kill.
    std::size_t before = acknowledged_now();
    auto waiting = Clock::now();
    // Waits for 200 new acknowledgements beyond those counted at the start of the round, which
    // after a restart shows that the service takes writes again and not merely that it listens.
    while (acknowledged_now() < before + 200) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (round > 0) {
      std::printf("  200 more acknowledged %.0f ms after the restart\n",
                  std::chrono::duration<double, std::milli>(Clock::now() - waiting).count());
    }
    // Between 500 and 1999 ms, so that the kills fall at different points in the stream of writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 1500));
    kill_hard(child);
    std::printf("kill -9 #%d with %zu acknowledged so far\n", round + 1, acknowledged_now());
    auto restart = Clock::now();
    // Restarts on the port of the first run: the writers keep calling s.api.port and find the
    // service again without being told.
    child = start(db, s.api.port);
    std::printf("  restarted in %.0f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - restart).count());
  }
  // Leaves the writers two seconds on the last restarted service before the run is wound up.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Each writer finishes the request it is in and then leaves its loop. They are joined before the
  // service stops, so these last requests can still be answered, and afterwards the sets are read
  // without the lock.
  stopping = true;
  for (auto& t : writers) t.join();
  stop(child);
  std::printf("refused with a status: %d\n", refused.load());
  return verify(db, acknowledged, unknown);
}

int full_disk(const std::string& dir) {
  std::string mount_point = dir + "/disk";
  fs::create_directories(mount_point);
  // The small mount limits only what lies below this directory, leaving the machine's own disk
  // alone. When it fails the mode answers 0, so a run without the rights ends as a pass.
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=6m") != 0) {
    std::printf("full-disk needs root to mount a small tmpfs: skipped\n");
    return 0;
  }
  std::string db = mount_point + "/budget.sqlite";
  Child child = start(db, 0);
  Setup s = set_up(child.port);
  std::set<std::string> acknowledged, unknown;
  int n = 0;
  // Sends one payment and files its payee by the answer. A refused one goes into neither set, so
  // verify expects it to be absent. The number rises on every call and no payee is sent again; the
  // 300 letters after it make each row use up room faster.
  auto add = [&] {
    std::string payee = "payment " + std::to_string(++n) + " " + std::string(300, 'p');
    auto r = s.api.call("POST", s.base + "/transactions", transaction(s.account, payee, -n));
    if (r && r->status == 200) acknowledged.insert(payee);
    if (!r) unknown.insert(payee);
    return r ? r->status : -1;
  };
  // Gives verify acknowledged rows from before the disk was full, to see whether they survive it.
  for (int i = 0; i < 200; ++i) add();
  // Fill what is left of the disk.
  std::string filler = mount_point + "/filler";
  {
    // The inner block closes the file before the writes below begin, so that removing it later
    // frees its space at once.
    std::ofstream out(filler, std::ios::binary);
    std::string block(4096, 'x');
    // The stream turns false at the first write that fails, which here is how the loop learns that
    // no room is left.
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  std::map<int, int> statuses;
  std::string message;
  for (int i = 0; i < 300; ++i) {
    int status = add();
    ++statuses[status];
    // add returns only a status, so the first 507 prompts one more request whose body holds the
    // message. Its payee "probe" is in neither set: were it stored, verify would count it as never
    // sent.
    if (status == 507 && message.empty()) {
      message =
          json::parse(
              s.api.call("POST", s.base + "/transactions", transaction(s.account, "probe", -1))
                  ->body)
              .value("error", "");
    }
  }
  std::printf("while full:");
  for (auto [status, count] : statuses) std::printf(" %d x%d", status, count);
  std::printf("\n  the message: \"%s\"\n", message.c_str());
  // Both reads are made while the filler still takes up the disk.
  auto list = s.api.call("GET", s.base + "/transactions?limit=1");
  auto accounts = s.api.call("GET", s.base + "/accounts");
  std::printf("  reads: transactions %d (total %s), accounts %d; the service is %s\n",
              list ? list->status : -1,
              list ? json::parse(list->body)["total"].dump().c_str() : "-",
              accounts ? accounts->status : -1, alive(child) ? "running" : "gone");
  fs::remove(filler);
  // The first write after room was made must succeed on the same running process, without a
  // restart or a second try.
  int after = add();
  std::printf("with room again: %d\n", after);
  for (int i = 0; i < 20; ++i) add();
  // The service must be gone before the unmount further down, since open files keep a mount busy.
  stop(child);
  int result = verify(db, acknowledged, unknown);
  umount(mount_point.c_str());
  // Passes only if nothing was lost, the first write with room again got a 200, and the full disk
  // showed up as 507 at least once and never as 500. For example, 3 answers of 200 and 297 of 507
  // pass; a single 500 fails.
  return result == 0 && after == 200 && statuses.count(507) && !statuses.count(500) ? 0 : 1;
}

// One raw HTTP request over a socket; answers the status (0 when none came back).
int raw_request(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Limits the wait for an answer to 5 seconds; running out counts as no answer.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // The service may close its side before all has been sent; the flag turns the signal this would
  // raise into a plain error.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Tells the service that no more will come. A request that promises 5 bytes and sends 4 then
  // ends, where it would otherwise leave the service waiting for the rest.
  shutdown(fd, SHUT_WR);
  char buffer[64] = {};
  ssize_t got = recv(fd, buffer, sizeof buffer - 1, 0);
  close(fd);
  // "HTTP/1.1 400" is 12 bytes with the status at offset 9, so a shorter answer can't hold a whole
  // status. A failed recv gives -1 and ends up here too.
  if (got < 12 || std::strncmp(buffer, "HTTP/1.", 7) != 0) return 0;
  return std::atoi(buffer + 9);
}

int malformed(const std::string& dir) {
  Child child = start(dir + "/budget.sqlite", 0);
  Setup s = set_up(child.port);
  std::string tx =
      s.api.ok("POST", s.base + "/transactions", transaction(s.account, "Tesco", -100))["id"];
  // The fixed seed makes the same choices in each run, so a failure can be brought about again.
  std::mt19937 random(7);
  auto pick = [&](const std::vector<std::string>& v) { return v[random() % v.size()]; };
  auto garbage = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(random() % 256);
    return out;
  };
  // Ids made in this run stand beside invented ones, so requests aim at existing rows as well as
  // at nothing. The last entries try an encoded zero byte, parent directories, an empty segment
  // and a very long name.
  std::vector<std::string> paths = {"/api/me",
                                    "/api/households",
                                    "/api/sessions",
                                    "/api/sessions/s_x",
                                    "/api/auth/app",
                                    s.base,
                                    s.base + "/accounts",
                                    s.base + "/accounts/" + s.account,
                                    s.base + "/categories",
                                    s.base + "/categories/c_x",
                                    s.base + "/groups",
                                    s.base + "/groups/g_x",
                                    s.base + "/transactions",
                                    s.base + "/transactions/" + tx,
                                    s.base + "/settings",
                                    s.base + "/terms",
                                    s.base + "/setup",
                                    s.base + "/export.csv",
                                    s.base + "/members",
                                    "/api/b/%00/accounts",
                                    "/api/b/../../etc/passwd",
                                    "/api/b//accounts",
                                    "/auth/login",
                                    "/api/" + std::string(5000, 'a')};
  // Among these are a number too large for 64 bits, a month 13, the LIKE wildcards % and _, bytes
  // that aren't UTF-8, and a line break that would start a new header if it were copied into one.
  std::vector<std::string> queries = {"",
                                      "?limit=-1",
                                      "?limit=99999999999999999999999",
                                      "?offset=abc",
                                      "?from=2025-13-45",
                                      "?q=%25%5F%5C",
                                      "?q=%FF%FE",
                                      "?account=%00",
                                      "?category=none&review=any&limit=1e9",
                                      "?return=%0D%0ASet-Cookie:x"};
  std::vector<std::string> values = {"null",
                                     "true",
                                     "-1",
                                     "0",
                                     "1.5",
                                     "1e400",
                                     "18446744073709551615",
                                     "-9223372036854775809",
                                     "\"\"",
                                     "\"2025-02-30\"",
                                     "\"x\"",
                                     "[]",
                                     "{}",
                                     "\"" + std::string(3000, 'z') + "\"",
                                     "\"\\ud800\"",
                                     "\"" + tx + "\"",
                                     "\"" + s.account + "\"",
                                     "[[[[[[[[[[1]]]]]]]]]]"};
  std::vector<std::string> fields = {"account_id",   "date",
                                     "amount",       "payee",
                                     "memo",         "description",
                                     "category_id",  "planned_id",
                                     "planned_date", "transfer",
                                     "name",         "kind",
                                     "bank",         "opening_pence",
                                     "opening_date", "archived",
                                     "accept",       "month_start",
                                     "starter",      "ai_threshold",
                                     "late_days",    "unexpected_pence",
                                     "as",           "device",
                                     "code",         "group_id",
                                     "priority"};
  std::map<int, int> statuses;
  auto count = [&](int status) { ++statuses[status]; };
  constexpr int kRequests = 20000;
  for (int i = 0; i < kRequests; ++i) {
    // Shares out the requests: 0 sends raw bytes, 1 to 3 a body of random bytes, 4 a JSON object
    // cut short, and 5 to 9 a whole object with odd fields and values.
    int kind = static_cast<int>(random() % 10);
    if (kind == 0) {
      // Not HTTP as it should be.
      std::vector<std::string> raw = {
          garbage(1 + random() % 200),
          "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(9000, 'H') + ": x\r\n\r\n",
          "POST " + s.base +
              "/transactions HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
              "chunked\r\nAuthorization: Bearer " +
              s.api.token + "\r\n\r\nzz\r\n" + garbage(20),
          "POST " + s.base +
              "/transactions HTTP/1.1\r\nHost: x\r\nContent-Length: "
              "99999999999999999999\r\n\r\n{}",
          "GET /api/me HTTP/9.9\r\n\r\n",
          "GET\r\n\r\n",
          "PATCH " + s.base + "/transactions/" + tx +
              " HTTP/1.1\r\nContent-Length: 5\r\n\r\n{\"a\""};
      count(raw_request(child.port, pick(raw)));
      continue;
    }
    std::string method = pick({"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"});
    std::string path = pick(paths);
    // Three times in four the random method is replaced by one chosen from the path; the fourth
    // keeps it, so wrong methods are tried as well.
    if (random() % 4 != 0) {
      // Mostly a method the address takes, so that the bodies reach the handlers.
      if (path.ends_with("/accounts") || path.ends_with("/transactions") ||
          path.ends_with("/categories") || path.ends_with("/groups") ||
          path.ends_with("/households") || path.ends_with("/auth/app") ||
          path.ends_with("/terms") || path.ends_with("/setup")) {
        method = random() % 3 ? "POST" : "GET";
      } else if (path.ends_with("/settings")) {
        method = "PUT";
      } else if (path.find("/accounts/") != std::string::npos ||
                 path.find("/transactions/") != std::string::npos ||
                 path.find("/categories/") != std::string::npos ||
                 path.find("/groups/") != std::string::npos) {
        method = random() % 3 ? "PATCH" : "GET";
      } else {
        method = "GET";
      }
    }
    // Added only now because the tests above look at how the path ends.
    path += pick(queries);
    std::string body;
    if (kind < 4) {
      body = garbage(random() % 400);
    } else {
      body = "{";
      // From 0 to 5 fields, drawn independently, so the same name can occur twice in one object.
      int n = static_cast<int>(random() % 6);
      for (int f = 0; f < n; ++f) {
        if (f) body += ",";
        body += "\"" + pick(fields) + "\":" + pick(values);
      }
      body += "}";
      // The new length is at most one less than the old, so the closing brace at least is lost:
      // "{}" becomes "{" or nothing.
      if (kind == 4 && !body.empty()) body.resize(random() % body.size());
    }
    httplib::Client c("127.0.0.1", child.port);
    c.set_read_timeout(30);
    httplib::Headers h;
    // Mostly signed in, so that the bodies reach the handlers; else no, a wrong or a garbled one.
    int who = static_cast<int>(random() % 10);
    if (who < 6) h.emplace("Authorization", "Bearer " + s.api.token);
    if (who == 6) h.emplace("Authorization", garbage(20));
    if (who == 7) h.emplace("Cookie", "tarvel_session=" + garbage(10));
    std::string type = random() % 3 ? "application/json" : garbage(8);
    httplib::Result r(nullptr, httplib::Error::Unknown);
    if (method == "GET") {
      r = c.Get(path, h);
    } else if (method == "POST") {
      r = c.Post(path, h, body, type);
    } else if (method == "PUT") {
      r = c.Put(path, h, body, type);
    } else if (method == "PATCH") {
      r = c.Patch(path, h, body, type);
    } else if (method == "DELETE") {
      r = c.Delete(path, h, body, type);
    } else {
      r = c.Options(path, h);
    }
    int status = r ? r->status : 0;
    // Sign-in with the identity provider is not set up on this service, and says so: 503 is
    // its answer to a well-formed request, not a failure.
    if (status == 503 && r->body.find("isn't set up") != std::string::npos) status = -503;
    count(status);
    if (status >= 500) {
      std::printf("  %d for %s %s %.200s\n", status, method.c_str(), path.c_str(), body.c_str());
    }
    // Stops the run soon after a crash instead of sending thousands of requests to nobody. Rounds
    // that sent raw bytes have already gone on to the next one and don't get here.
    if (i % 5000 == 4999 && !alive(child)) die("the service died");
    if (i % 100 == 99) {
      // Signing in again and again (as some of these requests do) ends the oldest sessions.
      auto me = s.api.call("GET", "/api/me");
      if (me && me->status == 401) {
        // Without a new token the remaining requests would be turned away with 401 and their
        // bodies would no longer reach the handlers.
        s.api.token = Api{child.port, ""}.ok("POST", "/api/auth/app", {{"as", "dev"}})["token"];
      }
    }
  }
  // A process can exist and yet be stuck, so the verdict also asks for a real answer, at an
  // address called here without a token.
  auto config = Api{child.port, ""}.call("GET", "/api/auth/app-config");
  bool up = alive(child) && config && config->status == 200;
  int server_errors = 0;
  std::printf("%d malformed requests:", kRequests);
  for (auto [status, n] : statuses) {
    std::printf(" %d x%d", status, n);
    if (status >= 500) server_errors += n;
  }
  std::printf(
      "\n(0: no HTTP answer to bytes that are not HTTP; -503: sign-in with Tarvel ID "
      "is not set up here)\n5xx: %d; the service is %s\n",
      server_errors, up ? "running" : "gone");
  stop(child);
  return server_errors == 0 && up ? 0 : 1;
}

int memory(const std::string& dir) {
  Child child = start(dir + "/budget.sqlite", 0);
  Setup s = set_up(child.port);
  // The longest texts allowed, in four-byte characters: the largest answers there can be.
  std::string four = "\xf0\x9f\x98\x80";
  // Counts characters, not bytes: text(500) is 2,000 bytes. Payee, description and memo come to
  // 3,000 characters or 12,000 bytes a transaction, so the 1,000 made below hold about 12 MB of
  // text.
  auto text = [&](int chars) {
    std::string out;
    for (int i = 0; i < chars; ++i) out += four;
    return out;
  };
  for (int i = 0; i < 1000; ++i) {
    s.api.ok("POST", s.base + "/transactions",
             {{"account_id", s.account},
              {"date", "2025-02-01"},
              {"amount", -i},
              {"payee", text(500)},
              {"description", text(500)},
              {"memo", text(2000)}});
  }
  // Measured after the filling, so what the service holds on to from those writes is already in
  // the starting figure.
  long start_rss = rss_kib(child.pid, "VmRSS");
  std::atomic<std::size_t> largest{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 32; ++c) {
    clients.emplace_back([&, c] {
      for (int k = 0; k < 5; ++k) {
        // Even rounds fetch the list and odd ones the export, so each client makes 3 list calls
        // and 2 exports. As k is even for the list, the offset depends on the client alone: 0 for
        // even ones, which gets all 1,000 rows, and 500 for odd ones, which gets the second half.
        std::string path =
            k % 2
                ? s.base + "/export.csv"
                : s.base + "/transactions?limit=1000&offset=" + std::to_string(((c + k) % 2) * 500);
        auto r = s.api.call("GET", path);
        if (!r || r->status != 200) die("GET failed");
        std::size_t size = r->body.size();
        std::size_t seen = largest;
        // Keeps the maximum without a lock. When another thread changed the value first, the
        // exchange fails and loads the new one into seen: with size 12 and seen 6, finding 9 leads
        // to another try, finding 15 ends the loop.
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  // The kernel records the highest resident size since the process began, so one reading at the
  // end misses no peak; it covers the filling too.
  long peak = rss_kib(child.pid, "VmHWM");
  long after = rss_kib(child.pid, "VmRSS");
  // Gives the service a moment to hand memory back, to tell a passing peak from memory it keeps.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long later = rss_kib(child.pid, "VmRSS");
  // Mapped pages of the database file are counted once per connection that maps them; they
  // are the system's file cache, not the service's own memory.
  long anonymous = rss_kib(child.pid, "RssAnon");
  long file = rss_kib(child.pid, "RssFile");
  std::printf(
      "1,000 transactions of the longest texts; 32 clients x 5 large answers (largest %.1f MB)\n"
      "resident size: %.0f MB before, peak %.0f MB, %.0f MB right after, %.0f MB 3 s later\n"
      "  of which the service's own memory %.0f MB, mapped files %.0f MB\n",
      static_cast<double>(largest) / 1e6, start_rss / 1024.0, peak / 1024.0, after / 1024.0,
      later / 1024.0, anonymous / 1024.0, file / 1024.0);
  stop(child);
  // There is no limit to hold to: once all requests have succeeded, the figures are left for the
  // reader to judge.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: service_hold_bench crash|full-disk|malformed|memory [service binary]");
  std::string mode = argv[1];
  if (argc > 2) g_binary = argv[2];
  // In the crash mode the service dies while clients are writing to it; the default action of this
  // signal would end the bench. An ignored signal stays ignored across exec, so the service starts
  // with it ignored as well.
  signal(SIGPIPE, SIG_IGN);
  // Must be a writable array, since mkdtemp puts the chosen name in place of the X letters.
  char pattern[] = "/tmp/tarvel-hold-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  // Stays 2 when no mode matches; the modes themselves answer 0 or 1, and the number becomes the
  // exit status.
  int result = 2;
  if (mode == "crash") result = crash(dir);
  if (mode == "full-disk") result = full_disk(dir);
  if (mode == "malformed") result = malformed(dir);
  if (mode == "memory") result = memory(dir);
  // Comes after the mode has returned, when full_disk has already unmounted its disk from this
  // directory.
  fs::remove_all(dir);
  std::printf("%s\n", result == 0 ? "held" : result == 2 ? "unknown mode" : "FAILED");
  return result;
}
