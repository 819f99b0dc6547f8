/*
 * Gathers a budget's stored rows into plain inputs for the detectors, and records what they find
 * as changes. After new transactions it looks for transfers first, then unplanned spending, and
 * only for a whole-budget run also for regular payments, changed prices and a re-plan of the
 * month. That order matters, because the transfers found are kept out of the later looks. record()
 * is the one place where a finding is either applied at once or left as a proposal. The notes for
 * past weeks and months take a separate path, one database transaction each.
 */
#include "ai/detect_steps/detect_run.h"

#include <algorithm>
#include <map>

#include "ai/detect/notes.h"
#include "ai/detect/plan/price_changes.h"
#include "ai/detect/plan/recurring.h"
#include "ai/detect/plan/unexpected.h"
#include "ai/detect/replan.h"
#include "ai/detect/transfers.h"
#include "ai/detect_steps/detect_changes.h"
#include "base/crypto.h"
#include "budget/forecast/forecast_calls.h"
#include "budget/months/month_keys.h"
#include "budget/months/month_plan.h"
#include "store/ai/ai_store.h"
#include "store/ai/detect_store.h"
#include "store/budget/months_store.h"
#include "store/budget/plan_store.h"
#include "store/change_log.h"
#include "store/ledger/accounts_store.h"
#include "store/ledger/categories_store.h"
#include "store/people/budgets_store.h"

namespace tarvel {

namespace {

using nlohmann::json;
using std::chrono::days;
using namespace detect;

// A date that can't be read becomes 1 January 1970 instead of stopping the run, while an
// unreadable planned date is simply left unset.
Payment payment_of(const DetectRow& r) {
  Payment p;
  p.id = r.id;
  p.account_id = r.account_id;
  p.date = day_of(parse_date(r.date).value_or(Date{1970, 1, 1}));
  p.amount = r.amount;
  p.payee = r.payee;
  p.description = r.description;
  p.category_id = r.category_id;
  p.planned_id = r.planned_id;
  if (r.planned_date) {
    if (auto d = parse_date(*r.planned_date)) p.planned_date = day_of(*d);
  }
  p.transfer = r.transfer;
  return p;
}

std::vector<Payment> payments_of(const std::vector<DetectRow>& rows) {
  std::vector<Payment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(payment_of(r));
  return out;
}

// Items are not filtered here: each carries its active flag along, so the detectors can tell
// stopped items from running ones.
std::vector<KnownItem> plan_of(Db& db, const std::string& budget) {
  std::vector<KnownItem> out;
  for (const auto& r : load_planned_items(db, budget)) {
    KnownItem k;
    k.id = r.id;
    k.name = r.name;
    k.match = r.match;
    k.amount = r.amount;
    k.tolerance_pct = r.tolerance_pct;
    k.account_id = r.account_id;
    k.schedule = schedule_from_json(r.schedule, nullptr);
    k.active = r.active;
    out.push_back(std::move(k));
  }
  return out;
}

// The budget's settings that detection depends on. The defaults here count only when the budget's
// row isn't found.
struct Settings {
  bool ai_auto = true;
  double threshold = 0.8;
  bool replan = true;
  std::int64_t unexpected_pence = 0;
  int month_start = 1;
};

Settings settings_of(Db& db, const std::string& budget) {
  Settings s;
  if (auto row = store::budget_by_id(db, budget)) {
    s.ai_auto = row->settings.ai_auto;
    s.threshold = row->settings.ai_threshold;
    s.replan = row->settings.replan;
    s.unexpected_pence = row->settings.unexpected_pence;
    s.month_start = row->settings.month_start;
  }
  return s;
}

// Records the change, applied at once when the AI may act on its own and is sure enough and
// the kind allows it; answers whether it was recorded.
bool record(Db& db, const std::string& budget, DetectedChange d, const Settings& s, bool may_apply,
            const std::string& actor = "ai") {
  ChangeRecord c;
  c.budget_id = budget;
  c.kind = d.kind;
  c.actor = actor;
  c.confidence = d.confidence;
  c.target = d.target;
  c.target_id = d.target_id;
  // A new plan item doesn't exist yet, so it gets its id here, before the change is applied or
  // recorded. The record then names the item from the start.
  if (c.kind == "planned_new" && c.target_id.empty()) c.target_id = new_id("p");
  c.data = std::move(d.data);
  c.status = "proposed";
  // The order of the tests matters: apply_detected_change() does the actual work, so it must come
  // last and run only when the others hold. With a threshold of 0.8, a confidence of 0.8 is
  // applied, while 0.79 or none at all waits. If applying fails, the change is still recorded, as
  // a proposal.
  if (may_apply && s.ai_auto && d.confidence && *d.confidence >= s.threshold &&
      apply_detected_change(db, c)) {
    c.status = "applied";
  }
  record_change(db, c);
  return true;
}

// Keeps archived categories and the order of the input, marking them instead of dropping them.
std::vector<MonthCategory> month_categories(const std::vector<CategoryRecord>& categories) {
  std::vector<MonthCategory> out;
  for (const auto& c : categories) out.push_back({c.id, c.kind == "income", c.archived});
  return out;
}

std::vector<AmountSet> amounts_in(Db& db, const std::string& budget, const std::string& month) {
  std::vector<AmountSet> out;
  for (auto& a : load_amounts_in_force(db, budget, month)) {
    out.push_back({a.category_id, a.month, a.amount, a.set_by == "ai"});
  }
  return out;
}

std::vector<CategoryMoves> moves_in(Db& db, const std::string& budget, const MonthRange& r) {
  std::vector<CategoryMoves> out;
  for (auto& t : load_category_totals(db, budget, r.from, r.to)) {
    out.push_back({t.category_id, t.net, t.money_out, t.count});
  }
  return out;
}

// Brings together the amounts in force, the month's transactions and its plan. The range follows
// the budget's own month start, so a month need not begin on the 1st.
MonthFigures figures_of(Db& db, const std::string& budget, const std::string& month,
                        int month_start, const std::vector<CategoryRecord>& categories,
                        const Date& today) {
  MonthRange range = month_range(month, month_start);
  return month_figures(month, month_categories(categories), amounts_in(db, budget, month),
                       moves_in(db, budget, range),
                       plan_for_month(db, budget, range, format_date(today)));
}

// Turns "2024-03" into "March 2024": the digits at position 5 give 3, and index 2 is March. The
// key must hold a month from 01 to 12 there, or the index falls outside the table.
std::string month_words(const std::string& key) {
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  return std::string(kMonths[static_cast<std::size_t>(std::stoi(key.substr(5, 2)) - 1)]) + " " +
         key.substr(0, 4);
}

// Suggests at most one re-plan of the current budget month and answers how many were recorded, 0
// or 1. It does nothing when the setting is off.
int replan(Db& db, const std::string& budget, const Settings& s, const Date& today) {
  if (!s.replan) return 0;
  std::string month = budget_month(today, s.month_start);
  // One proposal at a time: the next look after the user answers it may find more.
  if (proposed_change_exists(db, budget, "budget_move", month)) return 0;
  auto categories = load_categories(db, budget);
  ReplanInput in;
  in.month = month;
  in.month_words = month_words(month);
  for (const auto& c : categories) {
    in.categories.push_back(
        {c.id, c.name, c.kind == "income", c.archived, c.flexible, c.is_protected, c.priority});
  }
  in.lines = figures_of(db, budget, month, s.month_start, categories, today).lines;
  for (auto& [id, row] : load_month_rows(db, budget, month)) {
    in.this_month[id] = {row.amount, row.set_by};
  }
  for (auto& [id, row] : load_month_rows(db, budget, shift_month(month, 1))) {
    in.next_month[id] = {row.amount, row.set_by};
  }
  // Shortfalls the user has already turned down for this month go in too, so the search can take
  // those answers into account.
  in.declined = declined_shortfalls(db, budget, month);
  auto change = replan_month(in);
  if (!change) return 0;
  // Re-plans may be applied at once, subject to the AI setting and threshold in record().
  return record(db, budget, std::move(*change), s, true) ? 1 : 0;
}

}  // namespace

// Answers how many changes were recorded, whether applied or only proposed. Without whole_budget
// it stops after the looks that concern the given transactions; the job step passes its "last"
// mark here, so the looks over the whole budget wait for the last batch.
int detect_after_new_transactions(Db& db, const std::string& budget,
                                  const std::vector<std::string>& ids, const Date& today,
                                  bool whole_budget) {
  Settings s = settings_of(db, budget);
  Day now = day_of(today);
  int recorded = 0;
  std::vector<Payment> fresh = payments_of(load_detect_rows(db, budget, ids));

  // Transfers first: a transfer is neither unplanned spending nor a regular payment.
  std::set<std::string> transfers;
  // With no fresh payments there is no first or last date, and reading through the iterators of an
  // empty range would be invalid.
  if (!fresh.empty()) {
    auto [first, last] =
        std::minmax_element(fresh.begin(), fresh.end(),
                            [](const Payment& a, const Payment& b) { return a.date < b.date; });
    TransferInput in;
    in.fresh = fresh;
    // The other side of a transfer may have been stored long before this run, so the pool reaches
    // the window's length before the earliest fresh payment and after the latest.
    in.pool = payments_of(
        load_detect_rows_between(db, budget, day_text(first->date - days{kTransferWindowDays}),
                                 day_text(last->date + days{kTransferWindowDays})));
    for (const auto& a : store::accounts_of(db, budget))
      in.accounts.push_back({a.id, a.name, a.bank, a.kind});
    in.claimed = transfer_change_transactions(db, budget);
    for (auto& change : find_transfers(in)) {
      // Money moved between the user's own accounts is not unplanned spending.
      for (const std::string& side : {change.target_id, change.data.value("other", "")}) {
        // Both sides are collected whether the pair ends up applied or only proposed. This has to
        // happen before the change is moved into record() below.
        transfers.insert(side);
        // An earlier run may have pointed out this side before its partner arrived, so that
        // waiting point is withdrawn.
        store::reject_waiting_about(db, budget, side, "unexpected");
      }
      recorded += record(db, budget, std::move(change), s, true);
    }
  }

  std::vector<KnownItem> plan = plan_of(db, budget);
  UnexpectedInput unexpected;
  unexpected.today = now;
  unexpected.threshold = s.unexpected_pence;
  unexpected.fresh = fresh;
  unexpected.plan = plan;
  // Leaves out transactions that already have such a change, so running again doesn't raise them
  // twice; the transfers found above join them.
  unexpected.skip = change_keys(db, budget, "unexpected");
  unexpected.skip.insert(transfers.begin(), transfers.end());
  if (auto since = plan_started_at(db, budget)) {
    // Only the date part of the timestamp is used: "2024-03-05T09:00:00Z" becomes "2024-03-05".
    // Without a plan, plan_since stays unset.
    if (auto date = parse_date(since->substr(0, 10))) unexpected.plan_since = day_of(*date);
  }
  for (const auto& a : store::accounts_of(db, budget)) {
    // Paying off one's own credit card is not spending, so the names and banks of credit accounts
    // go in for recognising such payments.
    if (a.kind != "credit") continue;
    unexpected.own_cards.push_back(a.name);
    if (!a.bank.empty()) unexpected.own_cards.push_back(a.bank);
  }
  for (auto& change : find_unexpected(unexpected)) {
    // Passing false means this is never applied, however sure: it only waits for the user, under
    // the actor "check" and not "ai".
    recorded += record(db, budget, std::move(change), s, false, "check");
  }
  if (!whole_budget) return recorded;

  std::vector<Payment> history = payments_of(load_detect_rows_between(
      db, budget, day_text(now - days{kRegularHistoryDays}), day_text(now)));
  for (auto& p : history) {
    // A pair that is only proposed isn't linked in the database yet, so its sides are marked here.
    // Otherwise a monthly move to savings could pass for a regular payment.
    if (transfers.count(p.id)) p.transfer = true;
  }
  RecurringInput regular;
  regular.today = now;
  // Copied, not moved, because the price check below still needs the same history.
  regular.history = history;
  regular.plan = plan;
  regular.known_keys = change_keys(db, budget, "planned_new");
  for (auto& change : find_regular_payments(regular)) {
    recorded += record(db, budget, std::move(change), s, false);
  }

  PriceInput prices;
  prices.today = now;
  prices.items = plan;
  prices.history = std::move(history);
  prices.known_keys = change_keys(db, budget, "planned_update");
  for (auto& change : find_price_changes(prices)) {
    // One waiting price change for each plan item is enough; another is not added until the first
    // is answered.
    if (proposed_change_exists(db, budget, "planned_update", change.target_id)) continue;
    recorded += record(db, budget, std::move(change), s, false);
  }

  recorded += replan(db, budget, s, today);
  return recorded;
}

// Runs the re-plan look alone, without new transactions, under the same setting and the same limit
// of one waiting proposal.
int replan_current_month(Db& db, const std::string& budget, const Date& today) {
  return replan(db, budget, settings_of(db, budget), today);
}

// Writes the notes that have fallen due and answers how many were new. It can be run repeatedly,
// since a period that already has its note is passed over. A budget whose creation date can't be
// read gets none.
int write_due_notes(Db& db, const Date& today) {
  int written = 0;
  Day now = day_of(today);
  for (const auto& b : budgets_wanting_notes(db)) {
    auto created = parse_date(b.created);
    if (!created) continue;
    for (const auto& period : due_note_periods(now, b.month_start, day_of(*created))) {
      // Each note has its own transaction, covering both the check for an existing one and the
      // write. A failure later on therefore leaves the notes already committed in place.
      Transaction tx(db);
      if (change_keys(db, b.id, "summary").count(period.key)) continue;
      auto categories = load_categories(db, b.id);
      std::map<std::string, std::string> names;
      for (const auto& c : categories) names[c.id] = c.name;

      NoteFigures f;
      f.period = period;
      std::string current = budget_month(today, b.month_start);
      // A weekly note shows the month that is current now, while a month-end note shows the month
      // it is about.
      std::string shown = period.period == "week" ? current : period.key;
      MonthFigures month = figures_of(db, b.id, shown, b.month_start, categories, today);
      f.month_words = month_words(shown);
      f.month_budgeted = month.totals.budgeted;
      f.month_spent = month.totals.spent;
      std::vector<NoteCategory> spending;
      if (period.period == "week") {
        for (const auto& t :
             load_category_totals(db, b.id, day_text(period.from), day_text(period.to))) {
          f.spent += t.money_out;
          if (t.money_out > 0) {
            // Money without a category has an empty id and gets a label of its own. The budgeted
            // amount is 0 because budgets are set by the month, not the week.
            spending.push_back(
                {t.category_id.empty() ? "No category" : names[t.category_id], t.money_out, 0});
          }
        }
      } else {
        // Lines and categories are paired by position, so both must keep the order in which they
        // were loaded. Income is skipped inside the loop so that the positions stay in step.
        for (std::size_t i = 0; i < month.lines.size() && i < categories.size(); ++i) {
          const MonthLine& l = month.lines[i];
          if (categories[i].kind == "income") continue;
          if (l.spent > 0) spending.push_back({categories[i].name, l.spent, l.budgeted});
          // A line with -4000 left is listed as over by 4000. Categories with no budget are not
          // listed as over, though their spending can still be among the biggest.
          if (l.left < 0 && l.budgeted > 0)
            f.over.push_back({categories[i].name, -l.left, l.budgeted});
        }
        f.spent = month.totals.spent;
      }
      // A stable sort keeps categories with equal spending in their earlier order. The cut to
      // three affects only the list, as the total was added up before it.
      std::stable_sort(spending.begin(), spending.end(),
                       [](const auto& a, const auto& b) { return a.spent > b.spent; });
      if (spending.size() > 3) spending.resize(3);
      f.biggest = spending;
      // What is still planned is told for the current month even in a month-end note, so that note
      // needs a second set of figures; a weekly note already has them.
      MonthFigures now_month =
          shown == current ? month
                           : figures_of(db, b.id, current, b.month_start, categories, today);
      f.plan_month_words = month_words(current);
      f.planned_out_left = now_month.totals.planned_left;
      f.planned_in_left = now_month.totals.income_planned_left;
      ForecastInput fi = forecast_input(db, b.id, now, 1);
      // Without accounts there is no balance to forecast, and the note's lowest balance and date
      // stay unset.
      if (!fi.accounts.empty()) {
        Forecast fc = forecast(fi);
        f.lowest_balance = fc.lowest_balance;
        f.lowest_date = fc.lowest_date;
      }

      ChangeRecord note;
      note.budget_id = b.id;
      note.kind = "summary";
      note.status = "applied";
      note.actor = "notes";  // written from the figures, not by the AI
      note.target = "budget";
      note.target_id = b.id;
      std::string what = period.period == "week" ? "Weekly note for " + date_words(period.from) +
                                                       " to " + date_words(period.to)
                                                 : "Month-end note for " + month_words(period.key);
      note.data = {{"summary", what},
                   {"text", note_text(f)},
                   {"period", period.period},
                   {"key", period.key},
                   {"by", "plain"}};
      // Counts only a note that was really added, as the store may answer that this one was there
      // already.
      if (record_note_once(db, note)) ++written;
      tx.commit();
    }
  }
  return written;
}

}  // namespace tarvel
