/*
 * Works out which week and budget month have just ended and writes a note from figures the caller
 * has gathered. due_note_periods depends on its arguments alone and remembers nothing, so it gives
 * the same keys on each call until another period ends. The caller picks one of its periods, fills
 * in NoteFigures and passes them to note_text, which chooses sentences by which figures are set.
 */
#include "ai/detect/notes.h"

#include <algorithm>
#include <array>

#include "ai/detect/detect_types.h"
#include "base/dates.h"
#include "budget/forecast/home_summary.h"
#include "budget/plan/due.h"

namespace tarvel::detect {

namespace {

using std::chrono::days;

// The key must be YYYY-MM, as the cuts are by position: "2026-11" gives month 11, index 10,
// "November 2026".
std::string month_words_of(const std::string& key) {
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  int month = std::stoi(key.substr(5, 2));
  return std::string(kMonths[static_cast<std::size_t>(month - 1)]) + " " + key.substr(0, 4);
}

std::string short_day(Day day) {
  std::string words = date_words(day);
  return words.substr(0, words.rfind(' '));  // "3 Mar"
}

std::string spend_list(const std::vector<NoteCategory>& list) {
  std::vector<std::string> parts;
  for (const auto& c : list) parts.push_back(c.name + " (" + pounds(c.spent) + ")");
  return joined(parts);
}

}  // namespace

std::vector<NotePeriod> due_note_periods(Day today, int month_start, Day since) {
  std::vector<NotePeriod> out;
  // Monday of this week: weekday 0 is Sunday.
  Day monday = today - days{(weekday(today) + 6) % 7};
  // The week's last day is the day before this Monday, so the test lets through a week that ended
  // on or after `since`. With `since` Tuesday 15 Dec 2026, nothing is due on the 16th, but the
  // week is due on Monday the 21st.
  if (monday > since) {
    // The key is the Monday on which the note falls due, not the first day it covers: 2026-12-14
    // stands for 7 to 13 Dec.
    out.push_back({"week", format_date(date_of(monday)), monday - days{7}, monday - days{1}});
  }
  std::string current = budget_month(date_of(today), month_start);
  DaySpan now = budget_month_span(current, month_start);
  // The day before the current month starts must lie in the previous one, so no month arithmetic
  // is needed. With months starting on the 25th, 24 Dec leads back to 24 Nov, in month 2026-10.
  Day last_end = now.from - days{1};
  if (last_end >= since) {
    std::string previous = budget_month(date_of(last_end), month_start);
    DaySpan span = budget_month_span(previous, month_start);
    out.push_back({"month", previous, span.from, span.to});
  }
  return out;
}

std::string note_text(const NoteFigures& f) {
  std::string text;
  bool week = f.period.period == "week";
  if (week) {
    text = "Last week (" + short_day(f.period.from) + " – " + short_day(f.period.to) +
           ") you spent " + pounds(f.spent) + ".";
  } else {
    text = month_words_of(f.period.key) + ": you spent " + pounds(f.month_spent);
    if (f.month_budgeted > 0) {
      text += " of " + pounds(f.month_budgeted) + " budgeted";
      // Overspending makes this negative and pounds drops the sign: 150000 less 161240 reads
      // "£112.40 over".
      std::int64_t left = f.month_budgeted - f.month_spent;
      text += left >= 0 ? ", " + pounds(left) + " to spare." : ", " + pounds(left) + " over.";
    } else {
      text += ".";
    }
  }
  if (!f.biggest.empty()) text += " Most went on " + spend_list(f.biggest) + ".";
  if (!f.over.empty()) text += "\nOver budget: " + spend_list(f.over) + ".";
  if (week && !f.month_words.empty()) {
    text += "\nSo far in " + f.month_words + ": " + pounds(f.month_spent);
    text += f.month_budgeted > 0 ? " of " + pounds(f.month_budgeted) + " budgeted." : " spent.";
  }
  // One figure that isn't zero is enough to print both, so the other may read as zero.
  if (f.planned_out_left != 0 || f.planned_in_left != 0) {
    text += "\nThe plan still expects " + pounds(f.planned_out_left) + " out and " +
            pounds(f.planned_in_left) + " in during " + f.plan_month_words + ".";
  } else if (!f.plan_month_words.empty()) {
    text += "\nNothing more is planned in " + f.plan_month_words + ".";
  }
  // The balance goes through money_words, not pounds, because a minus sign matters here.
  if (f.lowest_balance && f.lowest_date) {
    text += "\nThe forecast's lowest point is " + money_words(*f.lowest_balance) + " on " +
            day_words(*f.lowest_date) + ".";
  }
  return text;
}

}  // namespace tarvel::detect
