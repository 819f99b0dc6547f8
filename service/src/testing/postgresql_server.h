// For tests: one throwaway PostgreSQL server per test program, in a temporary folder, reached
// only through a Unix socket there; each test takes a fresh database from it. The server is
// stopped and its folder deleted when the program ends.
#pragma once

#include <string>

namespace tarvel::testing {

// True when the tests are to run on PostgreSQL (TARVEL_TEST_ENGINE=postgresql).
bool testing_on_postgresql();

class PostgresqlServer {
 public:
  // The program's server, started at the first call.
  static PostgresqlServer& instance();

  // The address of a new empty database; with `migrated`, already at the latest schema.
  std::string fresh_database(bool migrated = true);

  PostgresqlServer(const PostgresqlServer&) = delete;
  PostgresqlServer& operator=(const PostgresqlServer&) = delete;

 private:
  PostgresqlServer();
  void stop() noexcept;
  void watch_for_the_end();
  std::string address(const std::string& database) const;
  void admin(const std::string& sql);

  std::string dir_;
  int next_ = 0;
  bool template_made_ = false;
};

}  // namespace tarvel::testing
