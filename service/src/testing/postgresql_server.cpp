#include "testing/postgresql_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "store/db.h"
#include "store/migrations.h"

namespace tarvel::testing {

namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
constexpr const char* kUser = "tarvel";
constexpr const char* kTemplate = "tarvel_migrated";

// PostgreSQL will not run as root; there it runs as the system's postgres user.
bool as_root() { return getuid() == 0; }

// Runs a program and waits for it; its output goes to `log`.
void run(std::vector<std::string> args, const std::string& log) {
  if (as_root()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!log.empty() && freopen(log.c_str(), "a", stdout)) dup2(fileno(stdout), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The folder goes with the failure, so what the program said goes into the message.
    std::ifstream in(log);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (said.size() > 2000) said = said.substr(said.size() - 2000);
    throw std::runtime_error("the test database server could not start: " + said);
  }
}

std::string encoded(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool testing_on_postgresql() {
  const char* engine = std::getenv("TARVEL_TEST_ENGINE");
  return engine && std::string(engine) == "postgresql";
}

PostgresqlServer& PostgresqlServer::instance() {
  static PostgresqlServer* server = [] {
    auto* made = new PostgresqlServer();
    std::atexit([] { instance().stop(); });
    return made;
  }();
  return *server;
}

PostgresqlServer::PostgresqlServer() {
  char pattern[] = "/tmp/tarvel-pg-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
  if (as_root()) {
    const passwd* postgres = getpwnam("postgres");
    if (!postgres || chown(dir_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
      std::filesystem::remove_all(dir_);
      throw std::runtime_error("the test database folder can't be given to the postgres user");
    }
  }
  try {
    // No sync to disk at all: the cluster is thrown away with the tests. The C locale orders
    // texts by their bytes, as SQLite does.
    run({std::string(kBin) + "initdb", "-D", dir_ + "/data", "-U", kUser, "--auth=trust",
         "--locale=C", "--encoding=UTF8", "--no-sync"},
        dir_ + "/initdb.log");
    // The server writes its own log, as the user it runs as.
    run({std::string(kBin) + "pg_ctl", "start", "-w", "-s", "-D", dir_ + "/data", "-l",
         dir_ + "/server.log", "-o",
         "-k " + dir_ +
             " -c listen_addresses= -c fsync=off -c synchronous_commit=off "
             "-c full_page_writes=off -c max_connections=200"},
        dir_ + "/pg_ctl.log");
  } catch (...) {
    std::filesystem::remove_all(dir_);
    throw;
  }
  watch_for_the_end();
}

// A program that ends without running its exit handlers (a crash, a kill) leaves no server
// behind: a shell started now waits for this program's end of a pipe to close, then stops the
// server and deletes its folder. The child only execs, which is safe beside other threads.
void PostgresqlServer::watch_for_the_end() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const std::string stop = std::string(as_root() ? "/usr/sbin/runuser -u postgres -- " : "") +
                           kBin + "pg_ctl stop -s -m immediate -D '" + dir_ + "/data'";
  // The folder is this program's own from mkdtemp, never from input.
  const std::string script = "read ignored; " + stop + " >/dev/null 2>&1; rm -rf '" + dir_ + "'";
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[0], 0);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]);
  if (child < 0) close(ends[1]);
  // The write end stays open, unread and never written, until this program ends.
}

void PostgresqlServer::stop() noexcept {
  try {
    run({std::string(kBin) + "pg_ctl", "stop", "-w", "-s", "-m", "immediate", "-D", dir_ + "/data"},
        dir_ + "/pg_ctl.log");
  } catch (...) {  // NOLINT(bugprone-empty-catch): the folder goes anyway
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string PostgresqlServer::address(const std::string& database) const {
  return "postgresql:///" + database + "?host=" + encoded(dir_) + "&user=" + kUser;
}

void PostgresqlServer::admin(const std::string& sql) {
  PGconn* conn = PQconnectdb(address("postgres").c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error("test database server: " + error);
}

std::string PostgresqlServer::fresh_database(bool migrated) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  // Copying a migrated template is quicker than running every step for each test.
  if (migrated && !template_made_) {
    admin(std::string("CREATE DATABASE ") + kTemplate);
    {
      Db db(address(kTemplate));
      migrate(db);
    }
    template_made_ = true;
  }
  // The names are this program's own, never from input.
  std::string name = "test_" + std::to_string(++next_);
  // Copied file by file: quicker than through the log for databases this small.
  admin("CREATE DATABASE " + name + " TEMPLATE " + (migrated ? kTemplate : "template0") +
        " STRATEGY FILE_COPY");
  return address(name);
}

}  // namespace tarvel::testing
