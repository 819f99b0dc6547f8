// The least the database must do for a page call: plain SQL returning the same rows, on a
// connection of its own to the same file (the same cache size as the service's), with every
// column of every row read as text, as an answer would need them.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace tarvel::bench {

class SqlFloor {
 public:
  explicit SqlFloor(const std::string& path);
  ~SqlFloor();
  SqlFloor(const SqlFloor&) = delete;
  SqlFloor& operator=(const SqlFloor&) = delete;

  // Runs each statement in turn with the texts bound to ?1, ?2...; answers the rows read.
  std::size_t run(const std::vector<std::string>& sqls, const std::vector<std::string>& params);
  bool has_table(const std::string& name);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace tarvel::bench
