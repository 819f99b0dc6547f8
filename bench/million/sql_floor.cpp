/*
 * Runs plain SQL on a read-only SQLite connection and counts the rows, ending the program when the
 * file cannot be opened or a statement does not compile, so a broken statement never passes for a
 * fast one.
 */
#include "million/sql_floor.h"

#include <cstdio>
#include <cstdlib>

namespace tarvel::bench {

SqlFloor::SqlFloor(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  // Negative means KiB: 4 MiB.
  sqlite3_exec(db_, "PRAGMA cache_size = -4096", nullptr, nullptr, nullptr);
}

SqlFloor::~SqlFloor() { sqlite3_close_v2(db_); }

std::size_t SqlFloor::run(const std::vector<std::string>& sqls,
                          const std::vector<std::string>& params) {
  std::size_t rows = 0;
  for (const auto& sql : sqls) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "floor: %s\n  %s\n", sqlite3_errmsg(db_), sql.c_str());
      std::exit(1);
    }
    // This is the highest number used, not how many are used: a statement with ?3 alone wants
    // three, and the first two are bound without effect.
    int wanted = sqlite3_bind_parameter_count(stmt);
    for (int i = 0; i < wanted && i < static_cast<int>(params.size()); ++i) {
      sqlite3_bind_text(stmt, i + 1, params[static_cast<std::size_t>(i)].c_str(), -1,
                        SQLITE_STATIC);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) sqlite3_column_text(stmt, c);
    }
    sqlite3_finalize(stmt);
  }
  return rows;
}

bool SqlFloor::has_table(const std::string& name) {
  return run({"SELECT 1 FROM sqlite_schema WHERE name = ?1"}, {name}) > 0;
}

}  // namespace tarvel::bench
