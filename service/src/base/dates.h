// Calendar dates as YYYY-MM-DD texts and budget months as YYYY-MM texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// A real calendar date written exactly as YYYY-MM-DD, else nothing.
std::optional<Date> parse_date(std::string_view text);
bool is_date(std::string_view text);
std::string format_date(const Date& date);
// The machine's local date today.
Date today();
// The budget month a date falls in, when months start on `month_start` (1 to 28): a month is
// named after the calendar month in which it starts.
std::string budget_month(const Date& date, int month_start);
// The current time as an ISO 8601 UTC timestamp (for created_at, last_used, at).
std::string now_timestamp();
// The same form, `seconds` from now.
std::string timestamp_after(std::int64_t seconds);

}  // namespace tarvel
