#include "import/flow/account_start_step.h"

#include <algorithm>
#include <chrono>

#include "base/dates.h"

namespace tarvel::import {

std::string add_days(const std::string& date, int days) {
  auto d = parse_date(date);
  if (!d) return date;
  std::chrono::sys_days day =
      std::chrono::sys_days(std::chrono::year_month_day(
          std::chrono::year(d->year), std::chrono::month(static_cast<unsigned>(d->month)),
          std::chrono::day(static_cast<unsigned>(d->day)))) +
      std::chrono::days(days);
  std::chrono::year_month_day ymd(day);
  return format_date(Date{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                          static_cast<int>(unsigned(ymd.day()))});
}

std::pair<std::string, std::string> date_span(const Statement& st) {
  auto [low, high] = std::minmax_element(
      st.rows.begin(), st.rows.end(),
      [](const StatementRow& a, const StatementRow& b) { return a.date < b.date; });
  if (low == st.rows.end()) return {};
  return {low->date, high->date};
}

std::optional<StartChange> settle_account_start(Db& db, const std::string& account_id,
                                                const AccountStart& start, const Statement& st,
                                                const std::optional<std::string>& earliest_added) {
  AccountStart moved = start;
  if (!start.known) {
    // The balance comes from the statement: its closing balance (printed, or the running
    // balance on its last row), else its opening one, counted back to the day before its
    // first row.
    const std::string first = date_span(st).first;
    moved.opening_date = std::min(start.opening_date, add_days(first, -1));
    if (st.closing) {
      moved.opening_pence =
          *st.closing - account_sum_between(db, account_id, moved.opening_date, st.closing_date);
      moved.known = true;
    } else if (st.opening) {
      moved.opening_pence = *st.opening - account_sum_between(db, account_id, moved.opening_date,
                                                              add_days(first, -1));
      moved.known = true;
    } else if (earliest_added && *earliest_added <= start.opening_date) {
      // Nothing to take it from yet: the transactions count from the start, still unknown.
      moved.opening_date = add_days(*earliest_added, -1);
    } else {
      return std::nullopt;
    }
  } else if (earliest_added && *earliest_added <= start.opening_date) {
    // Older transactions move the start back, with the opening balance that keeps every later
    // balance as it was.
    moved.opening_date = add_days(*earliest_added, -1);
    moved.opening_pence =
        start.opening_pence -
        account_sum_between(db, account_id, moved.opening_date, start.opening_date);
  } else {
    return std::nullopt;
  }
  if (moved.opening_date == start.opening_date && moved.opening_pence == start.opening_pence &&
      moved.known == start.known) {
    return std::nullopt;
  }
  move_account_start(db, account_id, moved);
  return StartChange{start, moved};
}

void cover_earlier_transactions(Db& db, const std::string& account_id, const AccountStart& start) {
  auto earlier = account_transactions(db, account_id, "0000-01-01", start.opening_date);
  if (earlier.empty()) return;
  AccountStart moved = start;
  moved.opening_date = add_days(earlier.front().date, -1);
  if (start.known) {
    moved.opening_pence =
        start.opening_pence -
        account_sum_between(db, account_id, moved.opening_date, start.opening_date);
  }
  move_account_start(db, account_id, moved);
}

}  // namespace tarvel::import
