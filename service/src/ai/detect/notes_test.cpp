// The weekly and month-end notes: which periods are due on a day, and the note's words.
#include "ai/detect/notes.h"

#include <gtest/gtest.h>

#include "ai/detect/detect_fixtures.h"

namespace tarvel::detect {
namespace {

using fixtures::day;

std::vector<std::string> keys(const std::vector<NotePeriod>& periods) {
  std::vector<std::string> out;
  for (const auto& p : periods) out.push_back(p.period + " " + p.key);
  return out;
}

TEST(NotePeriods, TheLatestEndedWeekAndBudgetMonth) {
  // Monday 14 Dec 2026: the week of 7 to 13 Dec has ended; so has November.
  auto due = due_note_periods(day("2026-12-14"), 1, day("2026-01-01"));
  EXPECT_EQ(keys(due), (std::vector<std::string>{"week 2026-12-14", "month 2026-11"}));
  EXPECT_EQ(format_date(date_of(due[0].from)), "2026-12-07");
  EXPECT_EQ(format_date(date_of(due[0].to)), "2026-12-13");
  EXPECT_EQ(format_date(date_of(due[1].to)), "2026-11-30");
}

TEST(NotePeriods, TheSameKeysAllWeekSoAStoppedServiceCatchesUpOnce) {
  // Stopped over Monday, started on Thursday: the same week's note is due, not a new one.
  EXPECT_EQ(keys(due_note_periods(day("2026-12-17"), 1, day("2026-01-01"))),
            keys(due_note_periods(day("2026-12-14"), 1, day("2026-01-01"))));
  // Stopped for three weeks: only the latest week is due.
  EXPECT_EQ(keys(due_note_periods(day("2027-01-06"), 1, day("2026-01-01")))[0], "week 2027-01-04");
}

TEST(NotePeriods, MonthsFollowTheBudgetsStartDay) {
  // Months start on the 25th: on 24 Dec the month of 25 Nov is still running.
  EXPECT_EQ(keys(due_note_periods(day("2026-12-24"), 25, day("2026-01-01")))[1], "month 2026-10");
  EXPECT_EQ(keys(due_note_periods(day("2026-12-25"), 25, day("2026-01-01")))[1], "month 2026-11");
}

TEST(NotePeriods, NothingBeforeTheBudgetWasMade) {
  EXPECT_TRUE(due_note_periods(day("2026-12-16"), 1, day("2026-12-15")).empty());
  EXPECT_EQ(keys(due_note_periods(day("2026-12-21"), 1, day("2026-12-15"))),
            (std::vector<std::string>{"week 2026-12-21"}));
}

TEST(NoteText, AWeekFromTheFigures) {
  NoteFigures f;
  f.period = due_note_periods(day("2026-12-14"), 1, day("2026-01-01"))[0];
  f.spent = 31240;
  f.biggest = {{"Groceries", 12000, 0}, {"Eating out", 8000, 0}, {"Fuel", 6000, 0}};
  f.month_words = "December 2026";
  f.month_budgeted = 150000;
  f.month_spent = 81240;
  f.plan_month_words = "December 2026";
  f.planned_out_left = 95000;
  f.planned_in_left = 250000;
  f.lowest_balance = 12000;
  f.lowest_date = day("2026-12-23");
  EXPECT_EQ(note_text(f),
            "Last week (7 Dec – 13 Dec) you spent £312.40. Most went on Groceries (£120.00), "
            "Eating out (£80.00) and Fuel (£60.00).\n"
            "So far in December 2026: £812.40 of £1,500.00 budgeted.\n"
            "The plan still expects £950.00 out and £2,500.00 in during December 2026.\n"
            "The forecast's lowest point is £120.00 on Wed 23 Dec.");
}

TEST(NoteText, AMonthEndWithOverspending) {
  NoteFigures f;
  f.period = due_note_periods(day("2026-12-14"), 1, day("2026-01-01"))[1];
  f.month_budgeted = 150000;
  f.month_spent = 161240;
  f.biggest = {{"Rent", 95000, 95000}};
  f.over = {{"Eating out", 4000, 10000}};
  f.plan_month_words = "December 2026";
  f.lowest_balance = -2500;
  f.lowest_date = day("2026-12-23");
  EXPECT_EQ(note_text(f),
            "November 2026: you spent £1,612.40 of £1,500.00 budgeted, £112.40 over. Most went on "
            "Rent (£950.00).\n"
            "Over budget: Eating out (£40.00).\n"
            "Nothing more is planned in December 2026.\n"
            "The forecast's lowest point is -£25.00 on Wed 23 Dec.");
}

}  // namespace
}  // namespace tarvel::detect
