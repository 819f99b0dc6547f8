// The weekly and month-end notes: which are due, and their words, written from the figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budget/plan/schedule_calendar.h"

namespace tarvel::detect {

// A week runs Monday to Sunday; its note is due from the Monday after. A budget month's note is
// due from the first day of the next one.
struct NotePeriod {
  std::string period;  // "week" or "month"
  std::string key;     // the week's Monday (YYYY-MM-DD) or the budget month (YYYY-MM)
  Day from;
  Day to;
};

// The notes due on `today`: the latest week and the latest budget month that have ended, each
// only when it ended after `since` (the day the budget was made), so a new budget gets no note
// of a time before it. A note missed while the service was stopped is due at the next look;
// the caller writes each key once.
std::vector<NotePeriod> due_note_periods(Day today, int month_start, Day since);

struct NoteCategory {
  std::string name;
  std::int64_t spent = 0;     // money out, positive
  std::int64_t budgeted = 0;  // for the month note
};

struct NoteFigures {
  NotePeriod period;
  std::int64_t spent = 0;             // money out in the period (transfers left out), positive
  std::vector<NoteCategory> biggest;  // the period's largest categories of spending
  std::string month_words;            // the budget month the figures below are of
  std::int64_t month_budgeted = 0;
  std::int64_t month_spent = 0;
  std::vector<NoteCategory> over;  // categories over their budget, with how far as `spent`
  std::string plan_month_words;    // the month the plan's figures are of
  std::int64_t planned_out_left = 0;
  std::int64_t planned_in_left = 0;
  std::optional<std::int64_t> lowest_balance;
  std::optional<Day> lowest_date;
};

// The note, a few lines for people.
std::string note_text(const NoteFigures& figures);

}  // namespace tarvel::detect
