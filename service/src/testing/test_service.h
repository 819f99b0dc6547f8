// For tests: a real service on a free port with a fresh database, and a small JSON client.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "http/json_body.h"
#include "server.h"

namespace tarvel::testing {

using nlohmann::json;

struct Answer {
  int status = 0;
  json body;        // parsed when the answer is JSON, else null
  std::string raw;  // the body's bytes
  httplib::Headers headers;
};

class TestService {
 public:
  explicit TestService(bool local_sign_in = true);
  // With this configuration; its port and database are replaced by a free port and a fresh
  // database. Start from defaults() to change a few settings.
  explicit TestService(ServiceConfig config);
  // The same on a database of the caller's choosing (for a test that moves a budget between
  // the two engines: PostgresqlServer::instance().fresh_database()).
  TestService(ServiceConfig config, std::string database);
  // What the plain constructor uses: local sign-in on, one extra allowed origin.
  static ServiceConfig defaults();
  // The defaults with the AI on, for the AI's tests.
  static ServiceConfig with_ai();
  ~TestService();

  // Sends a request with a bearer token (none when empty). A json body is sent as JSON.
  Answer call(const std::string& method, const std::string& path, const std::string& token = "",
              const std::optional<json>& body = std::nullopt) const;
  Answer send_raw(const std::string& method, const std::string& path, const std::string& token,
                  const std::string& body, const std::string& content_type) const;

  // A user with a fresh bearer token (made through the administration commands' code).
  std::string add_user(const std::string& email, const std::string& name = "");
  std::string token_for(const std::string& email);
  void add_member(const std::string& budget_id, const std::string& email, const std::string& role);
  // The user's personal budget id (read through GET /api/me).
  std::string personal_budget(const std::string& token) const;

  // The database's file, or its postgresql:// address when the tests run on PostgreSQL.
  const std::string& db_path() const { return db_path_; }
  int port() const { return port_; }
  Db& db() { return service_->db(); }
  Service& service() { return *service_; }

 private:
  std::string dir_;
  std::string db_path_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  int port_ = 0;
};

}  // namespace tarvel::testing
