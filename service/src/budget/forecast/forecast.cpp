#include "budget/forecast/forecast.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "budget/months/month_keys.h"

namespace tarvel {

namespace {

using std::chrono::days;

// Days after which a due date would count as late: never, within any forecast.
constexpr int kNeverLate = 100000;

struct BudgetMonth {
  std::string key;
  DaySpan span;
  MonthPlan plan;
};

// The account that takes money with no account of its own: the oldest current account, else the
// oldest account; none when there is no account at all.
std::optional<std::size_t> main_account(const std::vector<ForecastAccount>& accounts) {
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (accounts[i].kind == "current") return i;
  }
  if (!accounts.empty()) return 0;
  return std::nullopt;
}

}  // namespace

Forecast forecast(const ForecastInput& input) {
  Forecast out;
  const Day today = input.today;
  const int months = std::clamp(input.months, 1, kForecastMaxMonths);

  std::vector<ForecastAccount> accounts;
  for (const auto& a : input.accounts) {
    if (!a.archived) accounts.push_back(a);
  }
  std::unordered_map<std::string, std::size_t> account_index;
  for (std::size_t i = 0; i < accounts.size(); ++i) account_index[accounts[i].id] = i;
  const std::optional<std::size_t> main = main_account(accounts);
  std::vector<std::int64_t> account_moves(accounts.size(), 0);
  auto account_of = [&](const std::optional<std::string>& id) -> std::optional<std::size_t> {
    if (id) {
      auto it = account_index.find(*id);
      if (it != account_index.end()) return it->second;
    }
    return main;
  };

  // The budget months of the horizon.
  std::vector<BudgetMonth> budget_months;
  std::string key = budget_month(date_of(today), input.month_start);
  for (int i = 0; i < months; ++i, key = shift_month(key, 1)) {
    budget_months.push_back({key, budget_month_span(key, input.month_start), {}});
  }
  out.to = budget_months.back().span.to;
  const auto count = static_cast<std::size_t>((out.to - today).count() + 1);
  std::vector<std::int64_t> moves(count, 0);
  out.days.resize(count);
  for (std::size_t i = 0; i < count; ++i) out.days[i].date = today + days{static_cast<int>(i)};

  // The plan: every due date of the horizon, from the start of the current budget month.
  std::unordered_map<std::string, const ForecastPlanned*> planned_by_id;
  std::vector<PlanItem> items;
  for (const auto& p : input.planned) {
    planned_by_id[p.item.id] = &p;
    items.push_back(p.item);
  }
  const DaySpan span{budget_months.front().span.from, out.to};
  std::vector<ForecastEntry> late;
  const std::size_t late_index = std::min<std::size_t>(1, count - 1);
  for (const auto& due : due_list(items, input.payments, span, today, 0)) {
    Day date = day_of(due.date);
    const ForecastPlanned& p = *planned_by_id.at(due.item_id);
    if (due.paid_by) continue;
    ForecastEntry entry{due.name, due.amount, date < today ? "late" : "planned", due.item_id};
    std::size_t index =
        date < today ? late_index : static_cast<std::size_t>((date - today).count());
    moves[index] += due.amount;
    if (auto a = account_of(p.account_id)) account_moves[*a] += due.amount;
    if (date < today) {
      late.push_back(std::move(entry));
    } else {
      out.days[index].items.push_back(std::move(entry));
    }
  }
  // Late payments come first on their day, before what falls due on it.
  auto& late_day = out.days[late_index].items;
  late_day.insert(late_day.begin(), late.begin(), late.end());

  // The rest of each expense category's budget, spread evenly over each month's days to come.
  // What the plan expects of each category is counted as the month pages count it; a due date
  // not yet paid is still expected (tomorrow when it is late), so none is ever late here.
  static const std::vector<CategoryMoves> kNoMoves;
  for (auto& month : budget_months) {
    month.plan =
        month_plan_of(plan_by_category(items, input.payments, month.span, today, kNeverLate));
  }
  for (std::size_t m = 0; m < budget_months.size(); ++m) {
    const BudgetMonth& month = budget_months[m];
    MonthFigures figures = month_figures(month.key, input.categories, input.amounts,
                                         m == 0 ? input.moves : kNoMoves, month.plan);
    std::int64_t rest = 0;
    for (std::size_t i = 0; i < input.categories.size(); ++i) {
      const MonthCategory& c = input.categories[i];
      if (c.income || c.archived) continue;
      rest += std::max<std::int64_t>(0, figures.lines[i].left);
    }
    if (rest == 0) continue;
    Day first = std::max(today, month.span.from);
    const std::int64_t spread_days = (month.span.to - first).count() + 1;
    std::int64_t before = 0;
    for (std::int64_t k = 1; k <= spread_days; ++k) {
      std::int64_t upto = rest * k / spread_days;
      moves[static_cast<std::size_t>((first - today).count() + k - 1)] -= upto - before;
      before = upto;
    }
    if (main) account_moves[*main] -= rest;
  }

  // Balances day by day, month ends and the lowest point.
  for (const auto& a : accounts) out.start_balance += a.balance;
  std::int64_t balance = out.start_balance;
  out.lowest_date = today;
  for (std::size_t i = 0; i < count; ++i) {
    balance += moves[i];
    out.days[i].balance = balance;
    if (i == 0 || balance < out.lowest_balance) {
      out.lowest_balance = balance;
      out.lowest_date = out.days[i].date;
    }
  }
  for (const auto& month : budget_months) {
    out.month_ends.push_back(
        {month.key, month.span.to,
         out.days[static_cast<std::size_t>((month.span.to - today).count())].balance});
  }
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    out.accounts.push_back({accounts[i].id, accounts[i].name, accounts[i].balance,
                            accounts[i].balance + account_moves[i]});
  }
  return out;
}

}  // namespace tarvel
