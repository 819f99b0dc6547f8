// The balance forecast: from today's balances, the plan's payments still to come and the rest of
// each expense category's budget, day by day to the end of a number of budget months. Plain
// values in and out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budget/months/month_figures.h"
#include "budget/plan/due.h"

namespace tarvel {

inline constexpr int kForecastMaxMonths = 24;

struct ForecastAccount {
  std::string id;
  std::string name;
  std::string kind;  // current, savings, credit, cash or loan
  bool archived = false;
  std::int64_t balance = 0;  // today's balance
};

struct ForecastPlanned {
  PlanItem item;
  std::optional<std::string> account_id;
};

struct ForecastInput {
  Day today;
  int months = 3;       // budget months, the current one first
  int month_start = 1;  // the day each budget month starts
  // Oldest first: the main account is the oldest current account, else the oldest account.
  std::vector<ForecastAccount> accounts;
  std::vector<ForecastPlanned> planned;
  // Payments linked to planned items, from a week before the current budget month on.
  std::vector<PlanPayment> payments;
  std::vector<MonthCategory> categories;
  // Amounts set for categories; each holds from its month until a later one is set.
  std::vector<AmountSet> amounts;
  // What moved in each category so far in the current budget month.
  std::vector<CategoryMoves> moves;
};

struct ForecastEntry {
  std::string name;
  std::int64_t amount = 0;  // signed pence
  std::string kind;         // "planned", or "late" for a past due date not yet paid
  std::string item_id;
};

struct ForecastDay {
  Day date;
  std::int64_t balance = 0;  // all accounts at the end of the day
  std::vector<ForecastEntry> items;
};

struct ForecastMonthEnd {
  std::string month;  // YYYY-MM
  Day date;           // its last day
  std::int64_t balance = 0;
};

struct ForecastAccountEnd {
  std::string id;
  std::string name;
  std::int64_t balance = 0;  // now
  std::int64_t end = 0;      // on the last day
};

struct Forecast {
  std::int64_t start_balance = 0;
  std::vector<ForecastDay> days;  // today first
  std::vector<ForecastMonthEnd> month_ends;
  std::int64_t lowest_balance = 0;
  Day lowest_date;  // the first day with the lowest balance
  std::vector<ForecastAccountEnd> accounts;
  Day to;
};

// The forecast over `input.months` budget months from today (1 to kForecastMaxMonths). Archived
// accounts are left out. Every unpaid due date from today on is expected on its date (after its
// shift); one due earlier in the current budget month and still unpaid is expected tomorrow as
// "late". What is left of each expense category's budget after its planned payments (never
// below 0) is spent evenly over each budget month's days still to come, today included; it
// moves the balance but is not listed. Money with no account of its own moves the main account.
Forecast forecast(const ForecastInput& input);

}  // namespace tarvel
