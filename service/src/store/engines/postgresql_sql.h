// SQL written for both engines, turned into PostgreSQL's own form once, when prepared.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::engine {

struct PostgresqlSql {
  std::string sql;     // with $N parameters
  int parameters = 0;  // the highest N
};

// Numbers the parameters as PostgreSQL does: ?N becomes $N, and a bare ? takes the number one
// past the highest so far (as in SQLite). Quoted texts, quoted names and comments are left as
// they are. SQLite's unary plus before a column name (a hint for its planner) is dropped.
PostgresqlSql postgresql_sql(std::string_view sql);

}  // namespace tarvel::engine
