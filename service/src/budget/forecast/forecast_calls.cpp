/*
 * Reads a budget's accounts, active plan items, linked payments, categories, amounts and
 * month-to-date moves from the store, hands them to the forecast engine as plain values and turns
 * the result into JSON. The budget month around today, worked out from the plan settings, decides
 * which payments, amounts and moves are read. The call runs the load, the forecast and the JSON
 * step in that order inside one transaction.
 */
#include "budget/forecast/forecast_calls.h"

#include <charconv>

#include "budget/months/month_keys.h"
#include "http/http_error.h"
#include "store/budget/forecast_store.h"
#include "store/budget/months_store.h"
#include "store/budget/plan_store.h"
#include "store/ledger/categories_store.h"

namespace tarvel {

namespace {

using nlohmann::json;
using std::chrono::days;

// An empty value means 3 months. from_chars stops at the first character that isn't part of the
// number, so "3x" parses as 3 but leaves `end` short of the text's end and is refused.
int months_param(const RequestContext& ctx) {
  std::string text = ctx.query("months");
  if (text.empty()) return 3;
  int months = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), months);
  if (error != std::errc() || end != text.data() + text.size() || months < 1 ||
      months > kForecastMaxMonths) {
    // The 24 is written out in this text, so it has to change together with kForecastMaxMonths.
    throw bad_request("Choose how far ahead to look: 1 to 24 months.");
  }
  return months;
}

}  // namespace

ForecastInput forecast_input(Db& db, const std::string& budget_id, Day today, int months) {
  ForecastInput in;
  in.today = today;
  in.months = months;
  PlanSettings settings = plan_settings(db, budget_id);
  in.month_start = settings.month_start;

  for (auto& a : load_account_balances(db, budget_id)) {
    in.accounts.push_back(
        {std::move(a.id), std::move(a.name), std::move(a.kind), a.archived, a.balance});
  }
  for (const auto& r : load_planned_items(db, budget_id)) {
    auto schedule = schedule_from_json(r.schedule, nullptr);
    // An item that is switched off or whose schedule can't be read is left out; it doesn't fail
    // the whole call.
    if (!schedule || !r.active) continue;
    ForecastPlanned p;
    p.item.id = r.id;
    p.item.name = r.name;
    p.item.amount = r.amount;
    p.item.category_id = r.category_id;
    p.item.schedule = *schedule;
    p.account_id = r.account_id;
    in.planned.push_back(std::move(p));
  }
  // With a month start of 25, 22 December belongs to the month keyed 2025-11.
  std::string current = budget_month(date_of(today), in.month_start);
  MonthRange first = month_range(current, in.month_start);
  Day from = day_of(*parse_date(first.from));
  // Payments made early for later due dates count too.
  for (const auto& l : linked_payments(db, budget_id, day_text(from - days{7}), "9999-12-31")) {
    // A payment without a readable date is skipped, but one without a readable due date is kept
    // with `due` empty.
    auto date = parse_date(l.date);
    if (!date) continue;
    std::optional<Date> due;
    if (l.planned_date) due = parse_date(*l.planned_date);
    in.payments.push_back({l.transaction_id, l.planned_id, *date, due, l.amount});
  }
  for (const auto& c : load_categories(db, budget_id)) {
    in.categories.push_back({c.id, c.kind == "income", c.archived});
  }
  // The current month is the first, hence months - 1: 3 months from 2025-12 need amounts through
  // 2026-02.
  for (auto& a : load_amounts_through(db, budget_id, shift_month(current, months - 1))) {
    in.amounts.push_back({std::move(a.category_id), std::move(a.month), a.amount, a.by_ai});
  }
  for (auto& t : load_category_totals(db, budget_id, first.from, first.to)) {
    in.moves.push_back({std::move(t.category_id), t.net, t.money_out, t.count});
  }
  return in;
}

json forecast_json(const Forecast& f) {
  // Starting from json::array() sends an empty list as [], where a default json value would be
  // null.
  json days_list = json::array();
  for (const auto& d : f.days) {
    json items = json::array();
    for (const auto& e : d.items) {
      items.push_back({{"name", e.name}, {"amount", e.amount}, {"kind", e.kind}});
    }
    days_list.push_back({{"date", day_text(d.date)}, {"balance", d.balance}, {"items", items}});
  }
  json month_ends = json::array();
  for (const auto& m : f.month_ends) {
    month_ends.push_back({{"month", m.month}, {"date", day_text(m.date)}, {"balance", m.balance}});
  }
  json accounts = json::array();
  json names = json::object();
  for (const auto& a : f.accounts) {
    accounts.push_back({{"id", a.id}, {"balance", a.balance}, {"end", a.end}});
    names[a.id] = a.name;
  }
  return {{"start_balance", f.start_balance},
          {"month_ends", month_ends},
          {"lowest", {{"balance", f.lowest_balance}, {"date", day_text(f.lowest_date)}}},
          {"days", days_list},
          {"accounts", accounts},
          {"account_names", names},
          {"to", day_text(f.to)}};
}

Reply get_forecast(RequestContext& ctx) {
  // Checked before the transaction opens, so a bad value costs no reads of the budget's figures.
  int months = months_param(ctx);
  const std::string& budget = ctx.current_budget().id;
  // One read transaction, so every figure comes from the same state of the budget.
  Transaction tx(ctx.db);
  Forecast f = forecast(forecast_input(ctx.db, budget, day_of(today()), months));
  return Reply::of(forecast_json(f));
}

}  // namespace tarvel
