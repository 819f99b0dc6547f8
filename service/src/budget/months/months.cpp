/*
 * Answers the calls that read a month, set one category's amount and suggest amounts. Each handler
 * takes the budget from the request context and checks the month key before using it. Small
 * helpers turn stored rows into the plain values that the month calculations take, and the
 * handlers turn the results into JSON. Reading and suggesting first build a MonthContext, because
 * the same day range has to bound both the transaction totals and the plan. Only setting an amount
 * writes, inside a transaction.
 */
#include "budget/months/months.h"

#include "base/dates.h"
#include "budget/months/month_figures.h"
#include "budget/months/month_keys.h"
#include "budget/months/month_plan.h"
#include "http/http_error.h"
#include "store/budget/months_store.h"
#include "store/ledger/categories_store.h"

namespace tarvel {

namespace {

// Keys such as 2025-13 or 2025-03-01 stop here with a 400, before a date range is worked out or
// the store is asked.
const std::string& month_param(const RequestContext& ctx) {
  const std::string& month = ctx.param("month");
  if (!is_month_key(month)) throw bad_request("That isn't a month: write it as YYYY-MM.");
  return month;
}

// Archived categories are passed on with their flag instead of being dropped, since a month in
// which they moved money still has to show it.
std::vector<MonthCategory> month_categories(Db& db, const std::string& budget) {
  std::vector<MonthCategory> list;
  for (const auto& c : load_categories(db, budget)) {
    list.push_back({c.id, c.kind == "income", c.archived});
  }
  return list;
}

// An amount keeps the month it was set for, which may be earlier than the one asked about: 30000
// set for 2025-04 is still in force in 2025-06.
std::vector<AmountSet> amounts_in_force(Db& db, const std::string& budget,
                                        const std::string& month) {
  std::vector<AmountSet> list;
  for (auto& a : load_amounts_in_force(db, budget, month)) {
    list.push_back({std::move(a.category_id), std::move(a.month), a.amount, a.set_by == "ai"});
  }
  return list;
}

// Taking the totals by value lets the ids be moved out instead of copied.
std::vector<CategoryMoves> moves_of(std::vector<CategoryTotal> totals) {
  std::vector<CategoryMoves> list;
  list.reserve(totals.size());
  for (auto& t : totals) list.push_back({std::move(t.category_id), t.net, t.money_out, t.count});
  return list;
}

// The budget's month as a person in it sees it: the range of the key and today's date.
struct MonthContext {
  int month_start = 1;
  MonthRange range;
  std::string today;
  // This can differ from the calendar month: with months starting on the 25th, 10 January 2026
  // still belongs to 2025-12.
  std::string current_month;
};

// Today is read once, so the date and the current month can't disagree when a request runs over
// midnight.
MonthContext month_context(Db& db, const std::string& budget, const std::string& month) {
  int month_start = load_month_start(db, budget);
  Date now = today();
  return {month_start, month_range(month, month_start), format_date(now),
          budget_month(now, month_start)};
}

}  // namespace

Reply get_month(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& month = month_param(ctx);
  MonthContext mc = month_context(ctx.db, budget, month);
  MonthFigures figures = month_figures(
      month, month_categories(ctx.db, budget), amounts_in_force(ctx.db, budget, month),
      moves_of(load_category_totals(ctx.db, budget, mc.range.from, mc.range.to)),
      plan_for_month(ctx.db, budget, mc.range, mc.today));

  // An explicit array makes a budget without categories answer with [] and not null.
  json lines = json::array();
  for (const auto& l : figures.lines) {
    lines.push_back({{"category_id", l.category_id},
                     {"budgeted", l.budgeted},
                     {"from_plan", l.from_plan},
                     {"set_by", l.by_ai ? "ai" : "user"},
                     {"spent", l.spent},
                     {"planned_left", l.planned_left},
                     {"left", l.left},
                     {"status", l.status}});
  }
  // The totals come from the same calculation as the lines, so nothing is added up again here.
  const MonthTotals& t = figures.totals;
  return Reply::of({{"month", month},
                    {"from", mc.range.from},
                    {"to", mc.range.to},
                    {"previous", mc.range.previous},
                    {"next", mc.range.next},
                    {"totals",
                     {{"income_budgeted", t.income_budgeted},
                      {"income_received", t.income_received},
                      {"income_planned_left", t.income_planned_left},
                      {"budgeted", t.budgeted},
                      {"spent", t.spent},
                      {"planned_left", t.planned_left},
                      {"uncategorised_out", t.uncategorised_out}}},
                    {"categories", lines}});
}

Reply set_month_amount(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& month = month_param(ctx);
  json body = ctx.body();
  std::int64_t amount = required_pence(body, "amount");
  // Zero is a real amount, not a way to clear one: it stays in force for later months and keeps
  // the plan's figure from taking over.
  if (amount < 0) throw bad_request("Enter an amount of 0 or more.");
  Transaction tx(ctx.db);
  // The lookup is within this budget, so another budget's category gives the same 404 as an
  // unknown one. Throwing here leaves the transaction uncommitted.
  if (!category_exists(ctx.db, budget, ctx.param("category"))) {
    throw not_found("There is no such category.");
  }
  save_amount(ctx.db, budget, {ctx.param("category"), month, amount, "user"});
  tx.commit();
  return Reply::ok();
}

Reply suggest_month_amounts(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& month = month_param(ctx);
  MonthContext mc = month_context(ctx.db, budget, month);
  std::vector<std::vector<CategoryMoves>> history;
  for (const auto& key : suggestion_history(month, mc.current_month)) {
    // Past months are cut with the budget's present start day, like the month asked about, so
    // their totals are comparable.
    MonthRange r = month_range(key, mc.month_start);
    history.push_back(moves_of(load_category_totals(ctx.db, budget, r.from, r.to)));
  }
  auto categories = month_categories(ctx.db, budget);
  MonthPlan plan = plan_for_month(ctx.db, budget, mc.range, mc.today);
  // The current amounts take the plan into account too, so a category with no amount set is
  // compared with what its month really shows.
  auto current = month_amounts(month, categories, amounts_in_force(ctx.db, budget, month), plan);

  json list = json::array();
  for (const auto& s : suggest_amounts(categories, current, history, plan)) {
    list.push_back({{"category_id", s.category_id},
                    {"current", s.current},
                    {"average", s.average},
                    {"planned", s.planned},
                    {"suggested", s.suggested}});
  }
  return Reply::of({{"suggestions", list}});
}

}  // namespace tarvel
