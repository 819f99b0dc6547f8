/*
 * Turns a repeating schedule into actual due dates and converts schedules to and from JSON.
 * due_dates and next_due both run on each_due, which jumps close to the requested day, generates
 * nominal dates, moves them off non-working days where asked, and hands them to a visitor until
 * the visitor or the end date stops it. A visitor may receive dates before the requested day and
 * has to filter them itself.
 */
#include "budget/plan/schedule.h"

#include <array>
#include <utility>

#include "budget/plan/holidays.h"

namespace tarvel {

namespace {

using nlohmann::json;
using std::chrono::days;

// These names are the JSON form, used for both reading and writing, so renaming one makes
// schedules already stored under it unreadable.
constexpr std::array<std::pair<Freq, const char*>, 7> kFreqNames = {{
    {Freq::kOnce, "once"},
    {Freq::kWeekly, "weekly"},
    {Freq::kFortnightly, "fortnightly"},
    {Freq::kFourWeekly, "four_weekly"},
    {Freq::kMonthly, "monthly"},
    {Freq::kQuarterly, "quarterly"},
    {Freq::kYearly, "yearly"},
}};
constexpr std::array<std::pair<Shift, const char*>, 3> kShiftNames = {{
    {Shift::kNone, "none"},
    {Shift::kBefore, "before"},
    {Shift::kAfter, "after"},
}};

// 0 means the schedule does not advance by days, which is how each_due knows to count months
// instead.
int step_days(Freq f) {
  switch (f) {
    case Freq::kWeekly:
      return 7;
    case Freq::kFortnightly:
      return 14;
    case Freq::kFourWeekly:
      return 28;
    default:
      return 0;
  }
}

// each_due divides by this, so a kind that reaches its month walk must have a step other than 0
// here.
int step_months(Freq f) {
  switch (f) {
    case Freq::kMonthly:
      return 1;
    case Freq::kQuarterly:
      return 3;
    case Freq::kYearly:
      return 12;
    default:
      return 0;
  }
}

Day shifted(const Schedule& s, Day d) {
  switch (s.shift) {
    case Shift::kBefore:
      return working_day_on_or_before(d);
    case Shift::kAfter:
      return working_day_on_or_after(d);
    case Shift::kNone:
      break;
  }
  return d;
}

// The nominal date (before any shift) of the month `index` steps after the start's month.
Day month_date(const Schedule& s, int index) {
  // Months are counted from year 0 so that years carry over by division. Quarterly from November
  // 2025, index 1 gives 2025 * 12 + 10 + 3 = 24313, which is year 2026, month 2.
  int months = s.start.year * 12 + (s.start.month - 1) + index * step_months(s.freq);
  int year = months / 12, month = months % 12 + 1;
  if (s.last_working) return working_day_on_or_before(month_day(year, month, -1));
  return month_day(year, month, s.day.value_or(s.start.day));
}

// Calls `visit` with each due date in order, from the first whose nominal date could reach
// `from`, until it answers false or the schedule ends.
template <typename Visit>
void each_due(const Schedule& s, Day from, Visit visit) {
  Day start = day_of(s.start);
  std::optional<Day> end;
  if (s.end) end = day_of(*s.end);
  // A shift moves a date by a few days at most (a long Easter or Christmas), so start the walk a
  // little before `from`.
  Day reach = from - days{7};
  auto offer = [&](Day nominal) {
    // A chosen day can fall before the start in the first month: with a start of 20 January and
    // day 5, 5 January is passed over and the walk goes on to February.
    if (nominal < start) return true;
    // Start and end are tested on the nominal date, so a shifted date may lie outside them. An end
    // on a Saturday with Shift::kAfter still yields the working day that follows.
    if (end && nominal > *end) return false;
    return visit(shifted(s, nominal));
  };
  if (s.freq == Freq::kOnce) {
    offer(start);
    return;
  }
  if (int step = step_days(s.freq)) {
    long long k = 0;
    // Division rounds down to the last step at or before `reach`. Weekly from 1 January with
    // `from` on 1 February: reach is 25 January, 24 / 7 = 3, and the walk starts at 22 January.
    if (reach > start) k = (reach - start).count() / step;
    for (;; ++k) {
      if (!offer(start + days{k * step})) return;
    }
  }
  int k = 0;
  if (reach > start) {
    Date r = date_of(reach);
    int apart = (r.year * 12 + r.month) - (s.start.year * 12 + s.start.month);
    // Only months are compared here, not days, so the walk begins one step early, though never
    // before the start's month. The extra date costs one more visit.
    k = std::max(0, apart / step_months(s.freq) - 1);
  }
  for (;; ++k) {
    Day nominal = month_date(s, k);
    // The last working day is already a working day; it is never shifted past its month.
    if (!offer(nominal)) return;
  }
}

template <typename T, std::size_t N>
std::optional<T> by_name(const std::array<std::pair<T, const char*>, N>& table,
                         const std::string& name) {
  for (const auto& [value, text] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}

template <typename T, std::size_t N>
const char* name_of(const std::array<std::pair<T, const char*>, N>& table, T value) {
  for (const auto& [v, text] : table) {
    if (v == value) return text;
  }
  return table[0].second;
}

}  // namespace

std::vector<Day> due_dates(const Schedule& s, Day from, Day to) {
  std::vector<Day> out;
  each_due(s, from, [&](Day d) {
    // This is what ends the walk for a schedule with no end date. Both `from` and `to` are
    // included in the result.
    if (d > to + days{7}) return false;
    if (d >= from && d <= to) out.push_back(d);
    return true;
  });
  return out;
}

// A date falling on `from` itself counts. The result is empty only when the schedule runs out
// first.
std::optional<Day> next_due(const Schedule& s, Day from) {
  std::optional<Day> found;
  each_due(s, from, [&](Day d) {
    if (d < from) return true;
    found = d;
    return false;
  });
  return found;
}

// Stops at the first problem and reports only that one; `error` may be null when the caller needs
// no message. Frequency and start are required, while the other fields may be absent or null and
// then keep the defaults of Schedule.
std::optional<Schedule> schedule_from_json(const json& j, std::string* error) {
  auto fail = [&](const char* message) -> std::optional<Schedule> {
    if (error) *error = message;
    return std::nullopt;
  };
  if (!j.is_object()) return fail("Give the schedule: how often, and the first date.");
  Schedule s;
  // The key is checked before it is read because operator[] on a const json must not be given a
  // missing key.
  auto freq = j.contains("freq") && j["freq"].is_string()
                  ? by_name(kFreqNames, j["freq"].get<std::string>())
                  : std::nullopt;
  if (!freq) return fail("Choose how often it comes.");
  s.freq = *freq;
  auto start = j.contains("start") && j["start"].is_string()
                   ? parse_date(j["start"].get<std::string>())
                   : std::nullopt;
  if (!start) return fail("Enter the first date.");
  s.start = *start;
  if (j.contains("end") && !j["end"].is_null() && j["end"] != "") {
    auto end = j["end"].is_string() ? parse_date(j["end"].get<std::string>()) : std::nullopt;
    if (!end) return fail("The end date must be a date.");
    if (day_of(*end) < day_of(s.start)) return fail("The end date can't be before the first date.");
    s.end = end;
  }
  if (j.contains("day") && !j["day"].is_null()) {
    if (!j["day"].is_number_integer()) return fail("Choose a day of the month from 1 to 31.");
    int day = j["day"].get<int>();
    // -1 is accepted beside 1 to 31 and stands for the last day of the month, as in month_day.
    if (day != -1 && (day < 1 || day > 31)) return fail("Choose a day of the month from 1 to 31.");
    s.day = day;
  }
  if (j.contains("last_working") && !j["last_working"].is_null()) {
    if (!j["last_working"].is_boolean()) return fail("`last_working` must be true or false.");
    s.last_working = j["last_working"].get<bool>();
  }
  if (j.contains("shift") && !j["shift"].is_null()) {
    auto shift =
        j["shift"].is_string() ? by_name(kShiftNames, j["shift"].get<std::string>()) : std::nullopt;
    if (!shift) return fail("Choose what happens on a weekend or bank holiday.");
    s.shift = *shift;
  }
  // The day choices belong to the monthly kinds; the others keep them only to show them again.
  return s;
}

// All six keys are written, with null for an unset end or day, which schedule_from_json reads back
// as unset.
json schedule_to_json(const Schedule& s) {
  return {{"freq", name_of(kFreqNames, s.freq)},
          {"start", format_date(s.start)},
          {"end", s.end ? json(format_date(*s.end)) : json(nullptr)},
          {"day", s.day ? json(*s.day) : json(nullptr)},
          {"last_working", s.last_working},
          {"shift", name_of(kShiftNames, s.shift)}};
}

}  // namespace tarvel
