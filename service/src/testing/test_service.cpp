/*
 * Runs the real service on a background thread of the test process and talks to it over HTTP on
 * the loopback address. Construction binds the port before the thread starts, so requests can be
 * addressed as soon as the constructor returns. Users, tokens and memberships are made by running
 * administration commands against the same database path that the service has open. Requests go
 * through one sender, which turns transport failures into an answer with status -1, while failed
 * set-up steps throw. Destruction ends the thread before it frees the service and deletes the
 * directory.
 */
#include "testing/test_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "people/admin.h"
#include "testing/postgresql_server.h"

namespace tarvel::testing {

ServiceConfig TestService::defaults() {
  ServiceConfig config;
  config.local_sign_in = true;
  config.allowed_origins.push_back("http://allowed.example");
  // Other concerns' tests see their transactions as stored; the AI's tests turn it on.
  config.ai = false;
  // Fewer workers than the program has, still more than any test keeps busy at once: each is a
  // thread, and under the sanitizers starting one costs as much as a small test.
  config.workers = 32;
  return config;
}

ServiceConfig TestService::with_ai() {
  ServiceConfig config = defaults();
  config.ai = true;
  return config;
}

// The lambda is called on the spot, because a delegating constructor needs the finished
// configuration as its argument.
TestService::TestService(bool local_sign_in)
    : TestService([local_sign_in] {
        ServiceConfig config = defaults();
        config.local_sign_in = local_sign_in;
        return config;
      }()) {}

TestService::TestService(ServiceConfig config) : TestService(std::move(config), std::string()) {}

TestService::TestService(ServiceConfig config, std::string database) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array. The result
  // points into it and is copied to `dir_` before the array goes away.
  char pattern[] = "/tmp/tarvel-service-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
  // A database named by the caller is used as it is. Otherwise the engine under test decides: a
  // fresh PostgreSQL database, or a SQLite file that disappears with `dir_`.
  if (!database.empty()) {
    db_path_ = std::move(database);
  } else {
    db_path_ = testing_on_postgresql() ? PostgresqlServer::instance().fresh_database()
                                       : dir_ + "/budget.sqlite";
  }
  // Port 0 lets the system pick a free port, so several services can run side by side; bind()
  // reports which one it was.
  config.port = 0;
  config.db_path = db_path_;
  service_ = std::make_unique<Service>(config);
  port_ = service_->bind();
  if (port_ <= 0) throw std::runtime_error("cannot bind");
  // Setting `stopped_` is the thread's last act, and the destructor polls it to learn that run()
  // has returned.
  thread_ = std::thread([this] {
    service_->run();
    stopped_ = true;
  });
}

TestService::~TestService() {
  // A stop that comes before the server has started listening is lost; repeat it until the
  // server has ended.
  while (!stopped_) {
    service_->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread uses `service_`, so it is joined before the service is destroyed, and the directory
  // goes last because the database file may lie in it.
  thread_.join();
  service_.reset();
  std::filesystem::remove_all(dir_);
}

Answer TestService::send_raw(const std::string& method, const std::string& path,
                             const std::string& token, const std::string& body,
                             const std::string& content_type) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // This starts as an error, so a method other than the five below sends nothing and comes back as
  // status -1.
  httplib::Result result(nullptr, httplib::Error::Unknown);
  if (method == "GET") {
    result = client.Get(path, headers);
  } else if (method == "DELETE") {
    result = client.Delete(path, headers, body, content_type);
  } else if (method == "POST") {
    result = client.Post(path, headers, body, content_type);
  } else if (method == "PUT") {
    result = client.Put(path, headers, body, content_type);
  } else if (method == "PATCH") {
    result = client.Patch(path, headers, body, content_type);
  }
  Answer answer;
  // Without an HTTP response there is no status to report: `raw` carries the error's text and
  // `body` stays null.
  if (!result) {
    answer.status = -1;
    answer.raw = httplib::to_string(result.error());
    return answer;
  }
  answer.status = result->status;
  answer.raw = result->body;
  answer.headers = result->headers;
  if (result->get_header_value("Content-Type").find("application/json") != std::string::npos) {
    // With exceptions off, malformed JSON gives a discarded value instead of throwing; the bytes
    // can still be read in `raw`.
    answer.body = json::parse(result->body, nullptr, false);
  }
  return answer;
}

Answer TestService::call(const std::string& method, const std::string& path,
                         const std::string& token, const std::optional<json>& body) const {
  return send_raw(method, path, token, body ? body->dump() : "", body ? "application/json" : "");
}

std::string TestService::add_user(const std::string& email, const std::string& name) {
  std::ostringstream out, err;
  int rc = run_admin({"user", "add", "--email", email, "--name", name, "--db", db_path_}, out, err);
  if (rc != 0) throw std::runtime_error(err.str());
  return token_for(email);
}

std::string TestService::token_for(const std::string& email) {
  std::ostringstream out, err;
  int rc = run_admin({"token", "--db", db_path_, "--email", email}, out, err);
  if (rc != 0) throw std::runtime_error(err.str());
  // The command prints the token as a line, and the newline must go before the token is put in an
  // Authorization header.
  std::string token = out.str();
  while (!token.empty() && token.back() == '\n') token.pop_back();
  return token;
}

void TestService::add_member(const std::string& budget_id, const std::string& email,
                             const std::string& role) {
  std::ostringstream out, err;
  int rc = run_admin(
      {"member", "add", "--db", db_path_, "--budget", budget_id, "--email", email, "--role", role},
      out, err);
  if (rc != 0) throw std::runtime_error(err.str());
}

std::string TestService::personal_budget(const std::string& token) const {
  Answer me = call("GET", "/api/me", token);
  // An answer without a "budgets" list, such as an error object, gives nothing to loop over and
  // ends at the throw.
  for (const auto& b : me.body["budgets"]) {
    if (b["personal"] == true) return b["id"];
  }
  throw std::runtime_error("no personal budget");
}

}  // namespace tarvel::testing
