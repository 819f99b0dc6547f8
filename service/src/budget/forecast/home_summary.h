// The home page's figures for the current budget month: the totals, what may be spent a day, the
// month-end forecast, the alerts, the leading categories and what is coming up. Plain values in
// and out; the figures come from the month engine, the forecast and the due list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budget/forecast/forecast.h"
#include "budget/months/month_figures.h"
#include "budget/plan/due.h"

namespace tarvel {

// How many categories the home page shows, and how far ahead "coming up" looks.
inline constexpr std::size_t kHomeTopCategories = 6;
inline constexpr int kHomeUpcomingDays = 10;

struct HomeCategory {
  std::string id;
  std::string name;
  bool income = false;
  bool archived = false;
};

// Unplanned spending pointed out in the change log.
struct HomeFlag {
  std::string summary;
};

struct HomeInput {
  Day today;
  std::string month;  // the current budget month, YYYY-MM
  DaySpan span;       // its days
  MonthFigures figures;
  std::vector<HomeCategory> categories;  // in the order of figures.lines
  Forecast forecast;                     // over the current budget month
  std::vector<DueEntry> due;             // the plan's due dates of the month and the next days
  std::vector<HomeFlag> unexpected;
};

struct HomeTotals {
  std::int64_t left = 0;
  std::int64_t per_day = 0;
  std::int64_t budgeted = 0;
  std::int64_t spent = 0;
  std::int64_t planned_left = 0;
  std::int64_t income_received = 0;
  std::int64_t income_planned_left = 0;
};

struct HomeAlert {
  std::string kind;  // low, over, late, unexpected
  std::string text;
  std::string link;  // a page address of the client
};

struct HomeTop {
  std::string name;
  std::int64_t budgeted = 0;
  std::int64_t spent = 0;
  std::int64_t planned_left = 0;
  std::int64_t left = 0;
};

struct HomeUpcoming {
  Day date;
  std::string name;
  std::int64_t amount = 0;
};

struct HomeSummary {
  int days_left = 0;  // today included
  HomeTotals totals;
  std::int64_t end_balance = 0;
  Day end_date;
  std::vector<HomeAlert> alerts;
  std::vector<HomeTop> top;
  std::vector<HomeUpcoming> upcoming;
};

HomeSummary home_summary(const HomeInput& input);

// "£1,234.56", "-£12.50": as the client writes amounts.
std::string money_words(std::int64_t pence);
// "Tue 23 Dec".
std::string day_words(Day day);

}  // namespace tarvel
