/*
 * Checks the list's raw filter texts and sorts them into the typed filter the store takes, with no
 * SQL written here. transaction_where passes the result on to the store for one budget.
 * search_amount lets the same search text stand for money as well as words.
 */
#include "ledger/transactions/transaction_query.h"

#include <cctype>

#include "base/dates.h"
#include "http/http_error.h"

namespace tarvel {

// The sign is accepted but dropped, so -3.05 and 3.05 both give 305.
std::optional<std::int64_t> search_amount(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != ',') s += c;
  }
  if (s.rfind("-", 0) == 0 || s.rfind("+", 0) == 0) s.erase(0, 1);
  if (s.rfind("\xc2\xa3", 0) == 0) s.erase(0, 2);  // the pound sign in UTF-8
  // Twelve characters at most, so the sums below can't overflow 64 bits.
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
      // A third decimal place means the text isn't an amount: 1.234 gives nothing, while 12. still
      // gives 1200.
      if (++places > 2) return std::nullopt;
      pence = pence * 10 + (s[i] - '0');
      any_digit = true;
    }
    if (i != s.size()) return std::nullopt;
    // 12.5 means 50 pence, not 5.
    if (places == 1) pence *= 10;
  }
  // Refuses a lone point, which passes the steps above.
  if (!any_digit) return std::nullopt;
  return pounds * 100 + pence;
}

store::TransactionFilter transaction_filter(const TransactionFilters& f) {
  using Filter = store::TransactionFilter;
  Filter out;
  out.account_id = f.account;
  // The words none and transfers are reserved; other text is taken as a category id without
  // checking that it exists.
  if (f.category == "none") {
    out.category = Filter::Category::kNone;
  } else if (f.category == "transfers") {
    out.category = Filter::Category::kTransfers;
  } else if (!f.category.empty()) {
    out.category = Filter::Category::kOne;
    out.category_id = f.category;
  }
  std::string q = f.q;
  q.erase(0, q.find_first_not_of(" \t"));
  q.erase(q.find_last_not_of(" \t") + 1);
  // Text of only blanks is empty by now and sets neither search field.
  if (!q.empty()) {
    out.search = q;
    out.search_pence = search_amount(q);
  }
  if (f.review == "any" || f.review == "1" || f.review == "true") {
    out.review = Filter::Review::kWaiting;
  } else if (!f.review.empty()) {
    out.review = Filter::Review::kExactly;
    out.review_value = f.review;
  }
  if (!f.from.empty() && !is_date(f.from)) {
    throw bad_request("`from` must be a date written YYYY-MM-DD.");
  }
  if (!f.to.empty() && !is_date(f.to)) {
    throw bad_request("`to` must be a date written YYYY-MM-DD.");
  }
  out.from = f.from;
  out.to = f.to;
  out.planned_id = f.planned;
  out.import_id = f.import;
  return out;
}

WhereClause transaction_where(const std::string& budget_id, const TransactionFilters& filters) {
  return store::transaction_where_clause(budget_id, transaction_filter(filters));
}

}  // namespace tarvel
