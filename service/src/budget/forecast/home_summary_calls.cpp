/*
 * Answers the home call by loading the budget's data, working out the month figures, the due list
 * and a one-month forecast, and passing them to home_summary. The forecast input is loaded first
 * and its categories, amounts, moves, plan items and payments are reused for the other figures, so
 * they rest on the same rows. The result goes out as JSON beside the setup state, account
 * balances, recent changes and latest note. A budget with neither accounts nor transactions gets a
 * short answer before any of this work.
 */
#include "budget/forecast/home_summary_calls.h"

#include "budget/forecast/forecast_calls.h"
#include "budget/forecast/home_summary.h"
#include "budget/months/month_keys.h"
#include "budget/months/month_plan.h"
#include "store/ai/ai_store.h"
#include "store/budget/forecast_store.h"
#include "store/budget/plan_store.h"
#include "store/change_log.h"
#include "store/ledger/categories_store.h"

namespace tarvel {

namespace {

using nlohmann::json;
using std::chrono::days;

// Unplanned spending pointed out this month and not answered: once answered in Review, either
// way, or taken back, it has been seen and leaves the home page.
std::vector<HomeFlag> unexpected_flags(Db& db, const std::string& budget_id,
                                       const std::string& from) {
  ChangeFilters filters;
  filters.kind = "unexpected";
  std::vector<HomeFlag> flags;
  for (const auto& c : list_changes(db, budget_id, filters)) {
    const bool answered = c.status == "approved" || c.status == "rejected" || c.status == "undone";
    // Dates written as YYYY-MM-DD sort as text in date order, so the first ten characters of the
    // time are enough: "2025-11-30" comes before "2025-12-01" and is skipped.
    if (answered || c.at.substr(0, 10) < from) continue;
    // A data object without a summary key gives an empty text here, where at() would throw.
    flags.push_back({c.data.value("summary", std::string())});
  }
  return flags;
}

// Without a note the field is still sent, as null, so the client can count on the key being there.
json note_json(const std::optional<StoredNote>& note) {
  if (!note) return nullptr;
  return {{"text", note->text}, {"kind", note->kind}, {"at", note->at}, {"by", note->by}};
}

}  // namespace

Reply get_home(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  // One read transaction, so the totals, the forecast and the lists agree with each other.
  Transaction tx(ctx.db);
  SetupState state = load_setup_state(ctx.db, budget);
  json setup = {{"accounts", state.accounts},
                {"imported", state.imported},
                {"planned", state.planned},
                {"amounts", state.amounts}};
  // Either one is enough for the full answer. The short one holds just these two fields, so a
  // client has to check "empty" before reading the others.
  if (!state.accounts && !state.transactions) {
    return Reply::of({{"empty", true}, {"setup", setup}});
  }

  // Read once and passed on, so the month, the forecast and the due list agree on the day even if
  // midnight passes during the call.
  const Day now = day_of(today());
  ForecastInput in = forecast_input(ctx.db, budget, now, 1);
  // Worked out from the same day and month start as in forecast_input, so this is the month whose
  // moves were loaded into `in`.
  const std::string month = budget_month(date_of(now), in.month_start);
  const MonthRange range = month_range(month, in.month_start);

  HomeInput home;
  home.today = now;
  home.month = month;
  home.span = {day_of(*parse_date(range.from)), day_of(*parse_date(range.to))};
  home.figures = month_figures(month, in.categories, in.amounts, in.moves,
                               plan_for_month(ctx.db, budget, range, format_date(date_of(now))));
  // home_summary matches names to figures by position, so this list must keep the order of
  // in.categories, which the figures were built from. Filtering here, say by leaving out archived
  // categories, would shift the names after the gap onto the wrong lines.
  for (const auto& c : load_categories(ctx.db, budget)) {
    home.categories.push_back({c.id, c.name, c.kind == "income", c.archived});
  }
  std::vector<PlanItem> items;
  for (const auto& p : in.planned) items.push_back(p.item);
  // Near the month's end the coming-up window reaches further than the month: on 28 December it
  // runs to 6 January, past the 31st. Earlier on, the month's last day is the later one and late
  // payments of the month are covered too.
  DaySpan due_span{home.span.from, std::max(home.span.to, now + days{kHomeUpcomingDays - 1})};
  home.due = due_list(items, in.payments, due_span, now, plan_settings(ctx.db, budget).late_days);
  home.unexpected = unexpected_flags(ctx.db, budget, range.from);
  home.forecast = forecast(in);
  HomeSummary s = home_summary(home);

  json alerts = json::array();
  for (const auto& a : s.alerts) {
    alerts.push_back({{"kind", a.kind}, {"text", a.text}, {"link", a.link}});
  }
  json top = json::array();
  for (const auto& c : s.top) {
    top.push_back({{"name", c.name},
                   {"budgeted", c.budgeted},
                   {"spent", c.spent},
                   {"planned_left", c.planned_left},
                   {"left", c.left}});
  }
  json accounts = json::array();
  std::int64_t balance = 0;
  for (const auto& a : in.accounts) {
    // The forecast leaves archived accounts out as well, so the balance shown today is the one the
    // forecast starts from.
    if (a.archived) continue;
    accounts.push_back({{"name", a.name}, {"kind", a.kind}, {"balance", a.balance}});
    balance += a.balance;
  }
  json upcoming = json::array();
  for (const auto& u : s.upcoming) {
    upcoming.push_back({{"date", day_text(u.date)}, {"name", u.name}, {"amount", u.amount}});
  }
  ChangeFilters latest;
  latest.limit = 5;
  json recent = json::array();
  for (const auto& c : list_changes(ctx.db, budget, latest)) recent.push_back(change_json(c));

  // Amounts go out as whole pence, except inside the alert texts, where they are already in words.
  // "summary" is the stored note, not the HomeSummary, whose parts are spread over the other
  // fields.
  const HomeTotals& t = s.totals;
  return Reply::of({{"empty", false},
                    {"setup", setup},
                    {"month", month},
                    {"from", range.from},
                    {"to", range.to},
                    {"days_left", s.days_left},
                    {"working", jobs_working(ctx.db, budget)},
                    {"review", store::review_waiting_count(ctx.db, budget)},
                    {"totals",
                     {{"left", t.left},
                      {"per_day", t.per_day},
                      {"budgeted", t.budgeted},
                      {"spent", t.spent},
                      {"planned_left", t.planned_left},
                      {"income_received", t.income_received},
                      {"income_planned_left", t.income_planned_left}}},
                    {"end_of_month", {{"balance", s.end_balance}, {"date", day_text(s.end_date)}}},
                    {"alerts", alerts},
                    {"top", top},
                    {"accounts", accounts},
                    {"balance", balance},
                    {"upcoming", upcoming},
                    {"recent", recent},
                    {"summary", note_json(load_latest_note(ctx.db, budget))}});
}

}  // namespace tarvel
