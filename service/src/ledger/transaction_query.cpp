/*
 * Turns the list filters into one SQL condition and the values to bind to it. transaction_where
 * begins with the budget and appends a condition for each filter that is filled in, adding values
 * in the order of their question marks. Search text goes through like_pattern for payee and
 * description, and through search_amount to see whether it also reads as money.
 */
#include "ledger/transaction_query.h"

#include <cctype>

#include "base/dates.h"
#include "http/http_error.h"

namespace tarvel {

namespace {
// LIKE with the user's text taken literally.
std::string like_pattern(const std::string& text) {
  // Escapes the wildcards and the backslash itself, so 50% becomes %50\%% and finds that text
  // anywhere in a column. It works only together with the ESCAPE clause in the query.
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}
}  // namespace

// Spaces and commas go first, then one sign, then one pound sign, so -£1,200 gives 120000 but £-5
// gives nothing. The sign is dropped.
std::optional<std::int64_t> search_amount(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != ',') s += c;
  }
  if (s.rfind("-", 0) == 0 || s.rfind("+", 0) == 0) s.erase(0, 1);
  if (s.rfind("\xc2\xa3", 0) == 0) s.erase(0, 2);  // the pound sign in UTF-8
  // Twelve characters at most keep pounds * 100 far inside 64 bits.
  if (s.empty() || s.size() > 12) return std::nullopt;
  std::int64_t pounds = 0, pence = 0;
  std::size_t i = 0;
  bool any_digit = false;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    pounds = pounds * 10 + (s[i] - '0');
    any_digit = true;
  }
  if (i < s.size()) {
    if (s[i] != '.') return std::nullopt;
    ++i;
    int places = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
      if (++places > 2) return std::nullopt;
      pence = pence * 10 + (s[i] - '0');
      any_digit = true;
    }
    if (i != s.size()) return std::nullopt;
    // One decimal place means tens of pence: 12.5 has pence 5, made 50, and gives 1250.
    if (places == 1) pence *= 10;
  }
  if (!any_digit) return std::nullopt;
  return pounds * 100 + pence;
}

WhereClause transaction_where(const std::string& budget_id, const TransactionFilters& f) {
  WhereClause w;
  w.sql = "budget_id = ?";
  w.params.emplace_back(std::in_place_type<std::string>, budget_id);
  auto add = [&](const char* sql, const std::string& value) {
    w.sql += " AND ";
    w.sql += sql;
    w.params.emplace_back(std::in_place_type<std::string>, value);
  };
  if (!f.account.empty()) add("account_id = ?", f.account);
  if (f.category == "none") {
    w.sql += " AND category_id IS NULL AND transfer_id IS NULL";
  } else if (f.category == "transfers") {
    w.sql += " AND transfer_id IS NOT NULL";
  } else if (!f.category.empty()) {
    add("category_id = ?", f.category);
  }
  std::string q = f.q;
  q.erase(0, q.find_first_not_of(" \t"));
  q.erase(q.find_last_not_of(" \t") + 1);
  if (!q.empty()) {
    std::string pattern = like_pattern(q);
    // The brackets keep the ORs together; without them a matching description would pass whatever
    // the budget.
    w.sql += " AND (payee LIKE ? ESCAPE '\\' OR description LIKE ? ESCAPE '\\'";
    w.params.emplace_back(std::in_place_type<std::string>, pattern);
    w.params.emplace_back(std::in_place_type<std::string>, pattern);
    if (auto pence = search_amount(q)) {
      // search_amount gives no sign, so 3.50 looks for both 350 and -350.
      w.sql += " OR amount = ? OR amount = ?";
      w.params.emplace_back(std::in_place_type<std::int64_t>, *pence);
      w.params.emplace_back(std::in_place_type<std::int64_t>, -*pence);
    }
    w.sql += ")";
  }
  if (f.review == "any" || f.review == "1" || f.review == "true") {
    w.sql += " AND review <> ''";
  } else if (!f.review.empty()) {
    add("review = ?", f.review);
  }
  if (!f.from.empty()) {
    if (!is_date(f.from)) throw bad_request("`from` must be a date written YYYY-MM-DD.");
    add("date >= ?", f.from);
  }
  if (!f.to.empty()) {
    if (!is_date(f.to)) throw bad_request("`to` must be a date written YYYY-MM-DD.");
    add("date <= ?", f.to);
  }
  if (!f.planned.empty()) add("planned_id = ?", f.planned);
  if (!f.import.empty()) add("import_id = ?", f.import);
  return w;
}

}  // namespace tarvel
