#include "store/engines/postgresql_sql.h"

#include <cctype>

namespace tarvel::engine {

namespace {

// Whether a + before a name is SQLite's unary plus (which keeps a column from choosing the
// index) rather than an addition: it follows an opening bracket, a comma or a keyword.
bool unary_plus_before_name(const std::string& before, std::string_view rest) {
  if (rest.empty() || !(std::isalpha(static_cast<unsigned char>(rest[0])) || rest[0] == '_')) {
    return false;
  }
  std::size_t end = before.find_last_not_of(" \n\t");
  if (end == std::string::npos) return false;
  if (before[end] == '(' || before[end] == ',') return true;
  std::size_t start = end + 1;
  while (start > 0 && std::isalpha(static_cast<unsigned char>(before[start - 1]))) --start;
  std::string word;
  for (std::size_t i = start; i <= end; ++i) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(before[i])));
  }
  return word == "WHERE" || word == "AND" || word == "OR" || word == "ON" || word == "NOT";
}

}  // namespace

PostgresqlSql postgresql_sql(std::string_view sql) {
  PostgresqlSql out;
  out.sql.reserve(sql.size() + 8);
  std::size_t i = 0;
  auto copy_until = [&](char end) {
    out.sql += sql[i++];
    while (i < sql.size()) {
      char c = sql[i++];
      out.sql += c;
      if (c == end) {
        // A doubled quote stands for itself and the quoted text goes on.
        if (i < sql.size() && sql[i] == end) {
          out.sql += sql[i++];
          continue;
        }
        return;
      }
    }
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      copy_until(c);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') out.sql += sql[i++];
    } else if (c == '+' && unary_plus_before_name(out.sql, sql.substr(i + 1))) {
      ++i;  // PostgreSQL has no unary plus for texts, and needs no such hint
    } else if (c == '?') {
      ++i;
      int number = 0;
      bool numbered = false;
      while (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) {
        number = number * 10 + (sql[i++] - '0');
        numbered = true;
      }
      if (!numbered) number = out.parameters + 1;
      if (number > out.parameters) out.parameters = number;
      out.sql += '$' + std::to_string(number);
    } else {
      out.sql += sql[i++];
    }
  }
  return out;
}

}  // namespace tarvel::engine
