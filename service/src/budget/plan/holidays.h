// Bank holidays of England and Wales, and working days.
#pragma once

#include <vector>

#include "budget/plan/schedule_calendar.h"

namespace tarvel {

// Easter Sunday of a Gregorian year.
Day easter_sunday(int year);

// The bank holidays of a year in date order, substitute days included: a holiday on a weekend
// moves to the next weekday that is not already a holiday. Royal and other one-off days, and the
// years in which a regular holiday moved, come from a table.
std::vector<Day> bank_holidays(int year);

bool is_bank_holiday(Day day);
// Monday to Friday and not a bank holiday.
bool is_working_day(Day day);
// The working day on or before / on or after `day`.
Day working_day_on_or_before(Day day);
Day working_day_on_or_after(Day day);

}  // namespace tarvel
