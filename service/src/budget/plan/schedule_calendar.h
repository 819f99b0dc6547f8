// Day arithmetic for the plan's engines: dates as day numbers, weekdays and month lengths.
#pragma once

#include <chrono>
#include <string>

#include "base/dates.h"

namespace tarvel {

using Day = std::chrono::sys_days;

inline Day day_of(const Date& d) {
  return Day{std::chrono::year(d.year) / std::chrono::month(static_cast<unsigned>(d.month)) /
             std::chrono::day(static_cast<unsigned>(d.day))};
}

inline Date date_of(Day day) {
  std::chrono::year_month_day ymd{day};
  return Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
              static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// "YYYY-MM-DD", as the store and the answers write dates.
inline std::string day_text(Day day) { return format_date(date_of(day)); }

inline int days_in_month(int year, int month) {
  auto last = std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
              std::chrono::last;
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

// The date `day` of a month, clamped to the month's last day; -1 is the last day.
inline Day month_day(int year, int month, int day) {
  int length = days_in_month(year, month);
  int d = day < 0 || day > length ? length : day;
  return day_of(Date{year, month, d});
}

// 0 is Sunday, 6 Saturday.
inline unsigned weekday(Day day) { return std::chrono::weekday(day).c_encoding(); }

inline bool is_weekend(Day day) {
  unsigned w = weekday(day);
  return w == 0 || w == 6;
}

}  // namespace tarvel
