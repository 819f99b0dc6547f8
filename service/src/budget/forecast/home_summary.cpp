/*
 * Works out the home page's figures from values already loaded, without touching the store or the
 * clock. The month figures give the totals, the forecast gives the month-end balance and the
 * low-balance alert, and the due list feeds both the late alerts and what is coming up. One pass
 * over the month's lines yields the over-budget alerts and the candidates for the leading
 * categories, which are then sorted and cut. Alerts are sent in the order they are appended, so
 * moving one of those blocks changes what the page shows first.
 */
#include "budget/forecast/home_summary.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tarvel {

namespace {

using std::chrono::days;

}  // namespace

// The sign is taken from the pence and not from the whole pounds, so -5 gives "-£0.05" and keeps
// its minus.
std::string money_words(std::int64_t pence) {
  std::string digits = std::to_string(std::llabs(pence) / 100);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 1234567 before
    // the 2 (six left) and the 5 (three left). Without i > 0, 123 would become ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  std::int64_t p = std::llabs(pence) % 100;
  return std::string(pence < 0 ? "-" : "") + "£" + grouped + "." + (p < 10 ? "0" : "") +
         std::to_string(p);
}

// kDays starts on Sunday to match the index from weekday(); months count from 1, hence the - 1 for
// the table.
std::string day_words(Day day) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Date d = date_of(day);
  return std::string(kDays[weekday(day)]) + " " + std::to_string(d.day) + " " +
         kMonths[static_cast<std::size_t>(d.month - 1)];
}

HomeSummary home_summary(const HomeInput& in) {
  HomeSummary out;
  // The + 1 counts today: 20 to 31 December is 11 days apart but 12 days to spend in. A span that
  // ended before today gives 0.
  out.days_left = static_cast<int>(std::max<std::int64_t>(0, (in.span.to - in.today).count() + 1));
  const MonthTotals& t = in.figures.totals;
  HomeTotals& totals = out.totals;
  totals.budgeted = t.budgeted;
  totals.spent = t.spent;
  totals.planned_left = t.planned_left;
  totals.income_received = t.income_received;
  totals.income_planned_left = t.income_planned_left;
  totals.left = t.budgeted - t.spent - t.planned_left;
  // Whole-pence division drops the remainder, so the daily figure times the days left can't exceed
  // what is left.
  totals.per_day = totals.left > 0 && out.days_left > 0 ? totals.left / out.days_left : 0;

  if (!in.forecast.month_ends.empty()) {
    out.end_balance = in.forecast.month_ends.front().balance;
    out.end_date = in.forecast.month_ends.front().date;
  } else {
    out.end_date = in.span.to;
  }

  // Alerts, the most pressing first: the balance going below zero, categories over their
  // budget, late payments, then unplanned spending.
  for (const auto& day : in.forecast.days) {
    if (day.date > in.span.to) break;
    // Days come in date order, so this reports the first day below zero with that day's balance,
    // which need not be the lowest, and then stops.
    if (day.balance < 0) {
      out.alerts.push_back({"low",
                            "Your balance is forecast to go below zero on " + day_words(day.date) +
                                ", to " + money_words(day.balance) + ".",
                            "#/forecast?months=1"});
      break;
    }
  }
  std::vector<HomeTop> spending;
  // Lines and categories are paired by position; lists in different orders would put one
  // category's name on another's figures.
  for (std::size_t i = 0; i < in.figures.lines.size() && i < in.categories.size(); ++i) {
    const MonthLine& line = in.figures.lines[i];
    const HomeCategory& c = in.categories[i];
    if (c.income) continue;
    // An archived category shows only in a month it moved in, as on the budget page.
    if (c.archived && line.spent == 0) continue;
    // A category with no amount set and nothing planned has no budget to be over.
    const bool has_budget = !line.from_plan || line.budgeted > 0;
    if (line.left < 0 && has_budget) {
      out.alerts.push_back({"over",
                            c.name + " is " + money_words(-line.left) + " over its budget of " +
                                money_words(line.budgeted) + " this month.",
                            "#/budget?month=" + in.month});
    }
    if (line.spent > 0 || line.budgeted > 0 || line.planned_left > 0) {
      spending.push_back({c.name, line.budgeted, line.spent, line.planned_left, line.left});
    }
  }
  for (const auto& due : in.due) {
    if (!due.late || due.paid_by) continue;
    // The word tells money in from money out, so the amount is written without its sign.
    std::string what = due.amount > 0 ? "expected" : "due";
    out.alerts.push_back({"late",
                          due.name + " (" + money_words(std::llabs(due.amount)) + ") was " + what +
                              " on " + day_words(day_of(due.date)) + " and hasn't been seen yet.",
                          "#/plan"});
  }
  for (const auto& flag : in.unexpected) {
    out.alerts.push_back({"unexpected", flag.summary, "#/log"});
  }

  // The categories with the most spent; those with nothing spent yet follow by budget.
  std::stable_sort(spending.begin(), spending.end(), [](const HomeTop& a, const HomeTop& b) {
    // Equal on both figures, categories keep their given order, because the sort is stable.
    if (a.spent != b.spent) return a.spent > b.spent;
    return a.budgeted > b.budgeted;
  });
  if (spending.size() > kHomeTopCategories) spending.resize(kHomeTopCategories);
  out.top = std::move(spending);

  // Today is the first of the ten days: from 20 December the last one is the 29th.
  const Day last = in.today + days{kHomeUpcomingDays - 1};
  for (const auto& due : in.due) {
    Day date = day_of(due.date);
    // Dates before today are dropped here; an unpaid one appears among the alerts if it is marked
    // late.
    if (due.paid_by || date < in.today || date > last) continue;
    out.upcoming.push_back({date, due.name, due.amount});
  }
  return out;
}

}  // namespace tarvel
