/*
 * Reads YYYY-MM keys into year and month numbers, does the arithmetic on those, and writes the
 * results back as text. Only is_month_key checks its input; shift_month and month_range read the
 * key's characters by position, so they need a key that would pass it.
 */
#include "budget/months/month_keys.h"

#include <chrono>
#include <cstdio>

#include "base/dates.h"

namespace tarvel {

namespace {

struct YearMonth {
  int year;
  int month;
};

YearMonth read_key(std::string_view key) {
  auto number = [&](std::size_t at, std::size_t len) {
    int n = 0;
    for (std::size_t i = at; i < at + len; ++i) n = n * 10 + (key[i] - '0');
    return n;
  };
  return {number(0, 4), number(5, 2)};
}

YearMonth add_months(YearMonth ym, int delta) {
  // Counting months from zero lets the division carry the year: 2025-01 less one month is index
  // 24299, which gives year 2024 and 11 + 1, December.
  int index = ym.year * 12 + (ym.month - 1) + delta;
  return {index / 12, index % 12 + 1};
}

std::string key_of(YearMonth ym) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", ym.year % 10000, ym.month % 100);
  return buffer;
}

int days_in(YearMonth ym) {
  using namespace std::chrono;
  year_month_day_last end{year(ym.year) / month(static_cast<unsigned>(ym.month)) / last};
  return static_cast<int>(static_cast<unsigned>(end.day()));
}

}  // namespace

bool is_month_key(std::string_view key) {
  if (key.size() != 7 || key[4] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6}) {
    if (key[i] < '0' || key[i] > '9') return false;
  }
  YearMonth ym = read_key(key);
  return ym.year >= 1000 && ym.year <= 9998 && ym.month >= 1 && ym.month <= 12;
}

std::string shift_month(std::string_view key, int delta) {
  return key_of(add_months(read_key(key), delta));
}

MonthRange month_range(std::string_view key, int month_start) {
  YearMonth ym = read_key(key);
  YearMonth next = add_months(ym, 1);
  Date from{ym.year, ym.month, month_start};
  // With a start day of 1 the month ends within itself, as month_start - 1 would give day 0;
  // starting on 25, 2025-12 ends on 2026-01-24.
  Date to = month_start == 1 ? Date{ym.year, ym.month, days_in(ym)}
                             : Date{next.year, next.month, month_start - 1};
  return {key_of(ym), format_date(from), format_date(to), key_of(add_months(ym, -1)), key_of(next)};
}

}  // namespace tarvel
