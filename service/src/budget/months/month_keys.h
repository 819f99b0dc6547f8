// Budget months named YYYY-MM: a month is named after the calendar month in which it starts,
// and runs from its start day to the day before the start day of the next calendar month.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

struct MonthRange {
  std::string month;     // YYYY-MM
  std::string from;      // first day
  std::string to;        // last day
  std::string previous;  // YYYY-MM
  std::string next;      // YYYY-MM
};

// A month key written exactly as YYYY-MM, years 1000 to 9998 (so both neighbours exist).
bool is_month_key(std::string_view key);
// The key `delta` months after (or before, when negative) a valid key.
std::string shift_month(std::string_view key, int delta);
// The days of a valid key's budget month when months start on `month_start` (1 to 28).
MonthRange month_range(std::string_view key, int month_start);

}  // namespace tarvel
