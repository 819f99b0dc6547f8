/*
 * Parses and writes calendar dates, finds budget months and stamps the current time. A Date from
 * parse_date is a real day, while the formatters and budget_month use their numbers unchecked.
 * today follows the machine's time zone but timestamps are in UTC, so near midnight the two can
 * name different days.
 */
#include "base/dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tarvel {

namespace {
bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}
}  // namespace

std::optional<Date> parse_date(std::string_view text) {
  // With the length fixed first, the indexing and substr calls below stay inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  Date date{number(y), number(m), number(d)};
  std::chrono::year_month_day ymd{std::chrono::year(date.year),
                                  std::chrono::month(static_cast<unsigned>(date.month)),
                                  std::chrono::day(static_cast<unsigned>(date.day))};
  // ok() knows month lengths and leap years, but accepts year 0, hence the separate test.
  if (date.year < 1 || !ymd.ok()) return std::nullopt;
  return date;
}

bool is_date(std::string_view text) { return parse_date(text).has_value(); }

std::string format_date(const Date& date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year % 10000, date.month % 100,
                date.day % 100);
  return buffer;
}

Date today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string budget_month(const Date& date, int month_start) {
  int year = date.year, month = date.month;
  // Before the start day the previous month is still running: 2025-01-10 with start 25 steps back
  // to month 0, which becomes 2024-12.
  if (date.day < month_start) {
    if (--month == 0) {
      month = 12;
      --year;
    }
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", year % 10000, month % 100);
  return buffer;
}

std::string now_timestamp() { return timestamp_after(0); }

std::string timestamp_after(std::int64_t seconds) {
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

}  // namespace tarvel
