/*
 * Checks the translation of SQL text by comparing strings, with no database behind it. One table
 * covers numbering and quoting, the other the unary plus.
 */
#include "store/engines/postgresql_sql.h"

#include <gtest/gtest.h>

namespace tarvel::engine {
namespace {

TEST(PostgresqlSqlTest, ParametersAreNumberedAsSqliteNumbersThem) {
  struct Case {
    const char* sql;
    const char* expected;
    // The highest number, not how many marks there are: `?3` and then `?` gives 4 from two marks.
    int parameters;
  };
  const Case cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"a = ? AND b = ?", "a = $1 AND b = $2", 2},
      {"a = ?2 AND b = ?1 OR c = ?2", "a = $2 AND b = $1 OR c = $2", 2},
      // A bare ? takes the number after the highest so far.
      {"a = ?3 AND b = ?", "a = $3 AND b = $4", 4},
      {"(?10)", "($10)", 10},
      // Quoted texts, quoted names and comments keep their question marks.
      {"a = '?' AND b = ?", "a = '?' AND b = $1", 1},
      {"a = 'it''s ?' AND \"odd?\" = ?", "a = 'it''s ?' AND \"odd?\" = $1", 1},
      {"a = ? -- why?\nAND b = ?", "a = $1 -- why?\nAND b = $2", 2},
  };
  for (const auto& c : cases) {
    PostgresqlSql out = postgresql_sql(c.sql);
    EXPECT_EQ(out.sql, c.expected) << c.sql;
    EXPECT_EQ(out.parameters, c.parameters) << c.sql;
  }
}

TEST(PostgresqlSqlTest, SqlitesUnaryPlusBeforeANameGoesAndAdditionStays) {
  // A plus goes only when a name follows directly and a bracket, comma or keyword such as WHERE
  // comes before. `n +1` keeps it for the digit, `n + m` for the space after it, and `total+m`
  // because `total` is no such keyword.
  const std::pair<const char*, const char*> cases[] = {
      {"WHERE +budget_id = ?", "WHERE budget_id = $1"},
      {"x = 1 AND +budget_id = ?", "x = 1 AND budget_id = $1"},
      {"f(+a, +b)", "f(a, b)"},
      {"SET n = n +1", "SET n = n +1"},
      {"SET n = n + m", "SET n = n + m"},
      {"SET n = total+m", "SET n = total+m"},
      {"a + ?", "a + $1"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(postgresql_sql(sql).sql, expected) << sql;
}

}  // namespace
}  // namespace tarvel::engine
