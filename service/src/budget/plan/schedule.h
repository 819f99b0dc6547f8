// When a planned item falls due: its schedule, read from and written as JSON, and the dates it
// gives.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "budget/plan/schedule_calendar.h"

namespace tarvel {

enum class Freq { kOnce, kWeekly, kFortnightly, kFourWeekly, kMonthly, kQuarterly, kYearly };
// What happens to a date on a weekend or bank holiday.
enum class Shift { kNone, kBefore, kAfter };

struct Schedule {
  Freq freq = Freq::kMonthly;
  Date start;
  std::optional<Date> end;  // the last possible date
  // For monthly, quarterly and yearly items: 1 to 31 (clamped to short months) or -1 for the
  // last day; none for the day of the month of `start`.
  std::optional<int> day;
  bool last_working = false;  // the last working day of each month instead of `day`
  Shift shift = Shift::kNone;
};

// Reads a schedule; on a fault answers nothing and puts a message for people in `error`.
std::optional<Schedule> schedule_from_json(const nlohmann::json& j, std::string* error);
nlohmann::json schedule_to_json(const Schedule& s);

// The due dates (after any shift) of a schedule that fall within [from, to], in order. A paused
// item has none: callers pass only active items.
std::vector<Day> due_dates(const Schedule& s, Day from, Day to);

// The first due date on or after `from`, or none when the schedule has ended.
std::optional<Day> next_due(const Schedule& s, Day from);

}  // namespace tarvel
