#include "budget/plan/holidays.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace tarvel {

namespace {

using std::chrono::days;

Day first_monday(int year, int month) {
  Day d = day_of(Date{year, month, 1});
  while (weekday(d) != 1) d += days{1};
  return d;
}

Day last_monday(int year, int month) {
  Day d = month_day(year, month, -1);
  while (weekday(d) != 1) d -= days{1};
  return d;
}

// Years in which the early May or spring holiday was moved by proclamation.
struct Moved {
  int year;
  bool spring;  // else early May
  Date date;
};
constexpr Moved kMoved[] = {
    {1995, false, {1995, 5, 8}},  // VE Day 50
    {2002, true, {2002, 6, 4}},   // Golden Jubilee
    {2012, true, {2012, 6, 4}},   // Diamond Jubilee
    {2020, false, {2020, 5, 8}},  // VE Day 75
    {2022, true, {2022, 6, 2}},   // Platinum Jubilee
};

// One-off extra holidays.
constexpr Date kExtra[] = {
    {1999, 12, 31},  // Millennium
    {2002, 6, 3},    // Golden Jubilee
    {2011, 4, 29},   // Royal wedding
    {2012, 6, 5},    // Diamond Jubilee
    {2022, 6, 3},    // Platinum Jubilee
    {2022, 9, 19},   // State funeral of Queen Elizabeth II
    {2023, 5, 8},    // Coronation of King Charles III
};

std::vector<Day> compute(int year) {
  std::vector<Day> out;
  // Fixed days that move to the next free weekday when they fall at a weekend, in order, so
  // that Boxing Day's substitute steps past Christmas Day's.
  auto add_fixed = [&](Day d) {
    while (is_weekend(d) || std::find(out.begin(), out.end(), d) != out.end()) d += days{1};
    out.push_back(d);
  };
  add_fixed(day_of(Date{year, 1, 1}));
  Day easter = easter_sunday(year);
  out.push_back(easter - days{2});
  out.push_back(easter + days{1});
  Day early_may = first_monday(year, 5);
  Day spring = last_monday(year, 5);
  for (const auto& m : kMoved) {
    if (m.year != year) continue;
    (m.spring ? spring : early_may) = day_of(m.date);
  }
  out.push_back(early_may);
  out.push_back(spring);
  out.push_back(last_monday(year, 8));
  add_fixed(day_of(Date{year, 12, 25}));
  add_fixed(day_of(Date{year, 12, 26}));
  for (const auto& d : kExtra) {
    if (d.year == year) out.push_back(day_of(d));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Day easter_sunday(int year) {
  // The anonymous Gregorian algorithm (Meeus/Jones/Butcher).
  int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
  int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  int m = (a + 11 * h + 22 * l) / 451;
  int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
  return day_of(Date{year, month, day});
}

std::vector<Day> bank_holidays(int year) {
  // Schedules ask about the same few years over and over; each year is worked out once.
  static std::mutex mutex;
  static std::map<int, std::vector<Day>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(year);
  if (it == cache.end()) it = cache.emplace(year, compute(year)).first;
  return it->second;
}

bool is_bank_holiday(Day day) {
  int year = date_of(day).year;
  // One lookup per call; the cache keeps this cheap for the matching of whole statements.
  static thread_local int cached_year = 0;
  static thread_local std::vector<Day> cached;
  if (year != cached_year) {
    cached = bank_holidays(year);
    cached_year = year;
  }
  return std::binary_search(cached.begin(), cached.end(), day);
}

bool is_working_day(Day day) { return !is_weekend(day) && !is_bank_holiday(day); }

Day working_day_on_or_before(Day day) {
  while (!is_working_day(day)) day -= days{1};
  return day;
}

Day working_day_on_or_after(Day day) {
  while (!is_working_day(day)) day += days{1};
  return day;
}

}  // namespace tarvel
