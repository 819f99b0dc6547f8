/*
 * Parses JSON schedules and compares the dates that due_dates and next_due give with literal ones,
 * then checks the round trip through schedule_to_json, the refusal of faulty input, and the bank
 * holidays that shifted dates depend on. `sched` turns JSON into a Schedule and `texts` turns days
 * into YYYY-MM-DD strings, so a table row can hold plain text on both sides. The tests share no
 * state: each builds its schedules from JSON.
 */
#include "budget/plan/schedule.h"

#include <gtest/gtest.h>

#include "budget/plan/holidays.h"
#include "testing/days.h"

namespace tarvel {
namespace {

using nlohmann::json;

using testing::d;

// Order and repeats are kept, so comparing two of these lists also checks that the dates come in
// order and that none is given twice.
std::vector<std::string> texts(const std::vector<Day>& days) {
  std::vector<std::string> out;
  for (Day day : days) out.push_back(format_date(date_of(day)));
  return out;
}

// A schedule that cannot be read is recorded as a failure with its message. The fallback to a
// default Schedule lets the test go on without reading an empty optional; an ASSERT cannot stand
// here, since it needs a function that returns void.
Schedule sched(const json& j) {
  std::string error;
  auto s = schedule_from_json(j, &error);
  EXPECT_TRUE(s) << error << " in " << j.dump();
  return s.value_or(Schedule{});
}

// One row of the table: `from` and `to` both belong to the span, and `dates` is the whole answer
// in order, so an empty list means that nothing falls due.
struct Case {
  const char* what;
  json schedule;
  const char* from;
  const char* to;
  std::vector<std::string> dates;
};

// Clamping must not carry over: the 31st gives 29 February 2024 and then 31 March again, and a
// yearly item from 29 February 2024 returns to the 29th in 2028. Week-based items count days from
// `start`: four-weekly from 31 January 2025 reaches 2 January 2026 after 12 steps of 28 days, 336
// in all.
TEST(ScheduleTest, DueDatesOfEveryKindOfSchedule) {
  // The span is tested against the shifted date. 1 March 2025 is a Saturday, so with "before" it
  // falls on 28 February, and 31 December 2022 with "after" passes the weekend and the 2 January
  // holiday to land on 3 January 2023. A date from a month next to the span can therefore belong
  // to it. A shift may also go before `start`: 1 January 2022 gives 31 December 2021.
  const std::vector<Case> cases = {
      {"monthly on the 31st through a leap February and 30-day months",
       {{"freq", "monthly"}, {"start", "2024-01-31"}, {"day", 31}},
       "2024-01-01",
       "2024-06-30",
       {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30"}},
      {"monthly on the 31st in a common year",
       {{"freq", "monthly"}, {"start", "2025-01-31"}, {"day", 31}},
       "2025-02-01",
       "2025-03-31",
       {"2025-02-28", "2025-03-31"}},
      {"monthly on the first date's day, clamped and then back",
       {{"freq", "monthly"}, {"start", "2025-01-30"}, {"day", nullptr}},
       "2025-01-01",
       "2025-03-31",
       {"2025-01-30", "2025-02-28", "2025-03-30"}},
      {"a day before the first date starts next month",
       {{"freq", "monthly"}, {"start", "2025-03-15"}, {"day", 1}},
       "2025-03-01",
       "2025-05-31",
       {"2025-04-01", "2025-05-01"}},
      {"last day",
       {{"freq", "monthly"}, {"start", "2025-01-10"}, {"day", -1}},
       "2025-01-01",
       "2025-04-30",
       {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"}},
      {"last working day: weekends and a month ending on a bank holiday",
       {{"freq", "monthly"}, {"start", "2025-05-01"}, {"last_working", true}},
       "2025-05-01",
       "2025-08-31",
       {"2025-05-30", "2025-06-30", "2025-07-31", "2025-08-29"}},
      {"last working day before the summer bank holiday",
       {{"freq", "monthly"}, {"start", "2026-08-01"}, {"last_working", true}},
       "2026-08-01",
       "2026-08-31",
       {"2026-08-28"}},
      {"weekly over the year's end",
       {{"freq", "weekly"}, {"start", "2025-12-29"}},
       "2025-12-01",
       "2026-01-12",
       {"2025-12-29", "2026-01-05", "2026-01-12"}},
      {"fortnightly over a leap day",
       {{"freq", "fortnightly"}, {"start", "2024-02-15"}},
       "2024-02-16",
       "2024-03-14",
       {"2024-02-29", "2024-03-14"}},
      {"four-weekly, far from the first date",
       {{"freq", "four_weekly"}, {"start", "2025-01-31"}},
       "2026-01-01",
       "2026-02-28",
       {"2026-01-02", "2026-01-30", "2026-02-27"}},
      {"quarterly on the 31st",
       {{"freq", "quarterly"}, {"start", "2025-01-31"}, {"day", 31}},
       "2025-01-01",
       "2025-12-31",
       {"2025-01-31", "2025-04-30", "2025-07-31", "2025-10-31"}},
      {"yearly from a leap day",
       {{"freq", "yearly"}, {"start", "2024-02-29"}},
       "2024-01-01",
       "2028-12-31",
       {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
      {"once",
       {{"freq", "once"}, {"start", "2025-03-15"}},
       "2025-01-01",
       "2025-12-31",
       {"2025-03-15"}},
      {"once, outside the span",
       {{"freq", "once"}, {"start", "2025-03-15"}},
       "2025-04-01",
       "2025-12-31",
       {}},
      {"a Saturday moves after to Monday",
       {{"freq", "monthly"}, {"start", "2025-03-01"}, {"shift", "after"}},
       "2025-03-01",
       "2025-03-31",
       {"2025-03-03"}},
      {"a Saturday moves before to Friday, into the month before",
       {{"freq", "monthly"}, {"start", "2025-02-01"}, {"day", 1}, {"shift", "before"}},
       "2025-02-20",
       "2025-03-31",
       {"2025-02-28"}},
      {"before over Good Friday",
       {{"freq", "monthly"}, {"start", "2025-04-18"}, {"shift", "before"}},
       "2025-04-01",
       "2025-04-30",
       {"2025-04-17"}},
      {"after over Easter Monday",
       {{"freq", "monthly"}, {"start", "2025-04-19"}, {"shift", "after"}},
       "2025-04-01",
       "2025-04-30",
       {"2025-04-22"}},
      {"before from Easter Sunday past Good Friday",
       {{"freq", "monthly"}, {"start", "2025-04-20"}, {"shift", "before"}},
       "2025-04-01",
       "2025-04-30",
       {"2025-04-17"}},
      {"after over a weekend Christmas and both substitute days",
       {{"freq", "yearly"}, {"start", "2021-12-25"}, {"shift", "after"}},
       "2021-12-01",
       "2021-12-31",
       {"2021-12-29"}},
      {"before over a weekend Christmas",
       {{"freq", "yearly"}, {"start", "2021-12-25"}, {"shift", "before"}},
       "2021-12-01",
       "2021-12-31",
       {"2021-12-24"}},
      {"Boxing Day on a Saturday, after",
       {{"freq", "yearly"}, {"start", "2026-12-26"}, {"shift", "after"}},
       "2026-12-01",
       "2026-12-31",
       {"2026-12-29"}},
      {"after over the year's end and the New Year substitute day",
       {{"freq", "monthly"}, {"start", "2022-12-01"}, {"day", -1}, {"shift", "after"}},
       "2023-01-01",
       "2023-01-31",
       {"2023-01-03", "2023-01-31"}},
      {"before over the year's end",
       {{"freq", "monthly"}, {"start", "2022-01-01"}, {"shift", "before"}},
       "2021-12-01",
       "2022-01-31",
       {"2021-12-31"}},
      {"a shift of none stays on the weekend",
       {{"freq", "monthly"}, {"start", "2025-03-01"}, {"shift", "none"}},
       "2025-03-01",
       "2025-03-31",
       {"2025-03-01"}},
      {"nothing after the end",
       {{"freq", "monthly"}, {"start", "2025-01-15"}, {"end", "2025-03-15"}},
       "2025-01-01",
       "2025-12-31",
       {"2025-01-15", "2025-02-15", "2025-03-15"}},
  };
  // A failed row does not stop the loop, so one run reports each wrong row under its `what`.
  for (const auto& c : cases) {
    EXPECT_EQ(texts(due_dates(sched(c.schedule), d(c.from), d(c.to))), c.dates) << c.what;
  }
}

// Both `from` and `end` are inclusive: asked on 15 March, the last date, the answer is that same
// day, and a day later there is none. A single date follows the same rule.
TEST(ScheduleTest, NextDueStopsAtTheEnd) {
  Schedule monthly = sched({{"freq", "monthly"}, {"start", "2025-01-15"}, {"end", "2025-03-15"}});
  // 16 February is one day past that month's date, so the answer moves on to March.
  EXPECT_EQ(format_date(date_of(*next_due(monthly, d("2025-02-16")))), "2025-03-15");
  EXPECT_EQ(format_date(date_of(*next_due(monthly, d("2025-03-15")))), "2025-03-15");
  EXPECT_FALSE(next_due(monthly, d("2025-03-16")));
  Schedule once = sched({{"freq", "once"}, {"start", "2025-03-15"}});
  EXPECT_TRUE(next_due(once, d("2025-03-15")));
  EXPECT_FALSE(next_due(once, d("2025-03-16")));
  // Over ten years separate the start from the question. The start is a Monday and 1 June 2030 a
  // Saturday, so the answer is Monday 3 June, exactly 543 weeks after the start; a search that
  // gave up after some number of steps could miss it.
  Schedule weekly = sched({{"freq", "weekly"}, {"start", "2020-01-06"}});
  EXPECT_EQ(format_date(date_of(*next_due(weekly, d("2030-06-01")))), "2030-06-03");
}

TEST(ScheduleTest, ReadsWhatTheEditorSendsAndRefusesFaults) {
  // All six keys are given, the empty `end` as null, because the comparison below is of whole
  // objects: schedule_to_json has to write out null and false values too. The order of the keys
  // does not matter to it.
  json sent = {{"freq", "quarterly"}, {"start", "2025-03-03"}, {"end", nullptr},
               {"day", -1},           {"last_working", false}, {"shift", "after"}};
  EXPECT_EQ(schedule_to_json(sched(sent)), sent);
  // Most rows break one rule of an otherwise readable schedule: an unknown word, a missing start,
  // a date that does not exist, a day just outside 1 to 31 or given as text, and an end one day
  // before the start.
  const std::vector<json> faults = {
      json::array(),
      {{"freq", "daily"}, {"start", "2025-01-01"}},
      {{"freq", "monthly"}},
      {{"freq", "monthly"}, {"start", "2025-02-30"}},
      {{"freq", "monthly"}, {"start", "2025-01-01"}, {"day", 0}},
      {{"freq", "monthly"}, {"start", "2025-01-01"}, {"day", 32}},
      {{"freq", "monthly"}, {"start", "2025-01-01"}, {"day", "1"}},
      {{"freq", "monthly"}, {"start", "2025-01-01"}, {"shift", "sideways"}},
      {{"freq", "monthly"}, {"start", "2025-01-01"}, {"end", "2024-12-31"}},
  };
  for (const auto& f : faults) {
    // Declared afresh for each fault, so a message left by an earlier one cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(schedule_from_json(f, &error)) << f.dump();
    EXPECT_FALSE(error.empty());
  }
}

// The bank holidays of England and Wales as published for each year.
TEST(HolidaysTest, MatchThePublishedListsOfEnglandAndWales) {
  // Each list is complete and in date order. Substitute days stand in place of the weekend dates:
  // Christmas 2021 is a Saturday, so 27 and 28 December are listed and 25 and 26 are not. Some
  // years break the usual pattern and cannot come from a general rule: 8 May 2020 replaces the
  // early May Monday, 2022 has 3 June and 19 September as extra days, and 2023 has 8 May.
  const std::vector<std::pair<int, std::vector<std::string>>> years = {
      {2020,
       {"2020-01-01", "2020-04-10", "2020-04-13", "2020-05-08", "2020-05-25", "2020-08-31",
        "2020-12-25", "2020-12-28"}},
      {2021,
       {"2021-01-01", "2021-04-02", "2021-04-05", "2021-05-03", "2021-05-31", "2021-08-30",
        "2021-12-27", "2021-12-28"}},
      {2022,
       {"2022-01-03", "2022-04-15", "2022-04-18", "2022-05-02", "2022-06-02", "2022-06-03",
        "2022-08-29", "2022-09-19", "2022-12-26", "2022-12-27"}},
      {2023,
       {"2023-01-02", "2023-04-07", "2023-04-10", "2023-05-01", "2023-05-08", "2023-05-29",
        "2023-08-28", "2023-12-25", "2023-12-26"}},
      {2024,
       {"2024-01-01", "2024-03-29", "2024-04-01", "2024-05-06", "2024-05-27", "2024-08-26",
        "2024-12-25", "2024-12-26"}},
      {2025,
       {"2025-01-01", "2025-04-18", "2025-04-21", "2025-05-05", "2025-05-26", "2025-08-25",
        "2025-12-25", "2025-12-26"}},
      {2026,
       {"2026-01-01", "2026-04-03", "2026-04-06", "2026-05-04", "2026-05-25", "2026-08-31",
        "2026-12-25", "2026-12-28"}},
      {2027,
       {"2027-01-01", "2027-03-26", "2027-03-29", "2027-05-03", "2027-05-31", "2027-08-30",
        "2027-12-27", "2027-12-28"}},
  };
  for (const auto& [year, dates] : years) {
    EXPECT_EQ(texts(bank_holidays(year)), dates) << year;
  }
  // A day can fail to be a working day for two separate reasons: 27 December 2025 is a Saturday
  // that is not in the holiday list, while 8 May 2023 is a Monday that is. 24 December 2025 is a
  // Wednesday with neither reason.
  EXPECT_TRUE(is_working_day(d("2025-12-24")));
  EXPECT_FALSE(is_working_day(d("2025-12-27")));
  EXPECT_FALSE(is_working_day(d("2023-05-08")));
  EXPECT_TRUE(is_working_day(d("2020-05-04")));  // early May moved to VE Day that year
}

}  // namespace
}  // namespace tarvel
