/*
 * Keeps a budget's planned items and links payments to them. Adding or changing an item stores it
 * and then matches recent payments again, while two other entry points match transactions as they
 * come in. These paths meet in decide, which logs the sure and the unsure matches but answers
 * links for the sure ones only. Those links are either written here or handed to the caller that
 * is about to store the rows. The matching functions open no transaction themselves, so the
 * caller's must cover both the log and the links.
 */
#include "ledger/planned.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/crypto.h"
#include "budget/plan/due_records.h"
#include "budget/plan/matching.h"
#include "http/http_error.h"
#include "ledger/accounts.h"
#include "ledger/categories.h"
#include "store/budget/plan_store.h"
#include "store/change_log.h"

namespace tarvel {

namespace {

using std::chrono::days;

// The most planned items a budget may hold: a household plans tens, and the forecast and the
// matching of every payment read them all.
constexpr std::int64_t kMaxPlannedItems = 500;

// How far back a change to the plan looks for payments to match.
constexpr int kRematchDays = 550;

// Empty when the stored schedule can't be read. The callers cope with that: decide leaves the item
// out, and list_planned shows no next date.
std::optional<Schedule> schedule_of(const PlannedRecord& r) {
  return schedule_from_json(r.schedule, nullptr);
}

// "1 Mar 2025", as the client writes dates.
std::string date_words(const Date& d) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months count from 1 and the array from 0, so month 3 reads entry 2, "Mar".
  return std::to_string(d.day) + " " + kMonths[static_cast<std::size_t>(d.month - 1)] + " " +
         std::to_string(d.year);
}

// Decides the matches of `open` and records them in the change log; answers the links of the
// sure ones, for the caller to write.
std::vector<PaymentLink> decide(Db& db, const std::string& budget_id,
                                const std::vector<OpenPayment>& open) {
  std::vector<PaymentLink> links;
  if (open.empty()) return links;
  auto records = load_planned_items(db, budget_id);
  std::vector<MatchItem> items;
  // The map points into `records`, so that vector must stay unchanged while the matches are worked
  // through. open_by_id points into the caller's `open` in the same way.
  std::map<std::string, const PlannedRecord*> by_id;
  for (const auto& r : records) {
    auto s = schedule_of(r);
    // Paused items are left out here, which is why a payment arriving during a pause is not linked
    // to them.
    if (!s || !r.active) continue;
    items.push_back({r.id, r.name, r.amount, r.account_id, r.match, r.tolerance_pct, *s, true});
    by_id[r.id] = &r;
  }
  if (items.empty()) return links;
  std::vector<MatchPayment> payments;
  std::map<std::string, const OpenPayment*> open_by_id;
  payments.reserve(open.size());
  for (const auto& p : open) {
    auto date = parse_date(p.date);
    // A payment whose date can't be read takes no part, so `payments` can end up empty although
    // `open` was not.
    if (!date) continue;
    payments.push_back({p.id, p.account_id, *date, p.amount, p.payee + " " + p.description});
    open_by_id[p.id] = &p;
  }
  // Only due dates a payment can reach matter: those within the match window of the payments.
  auto [earliest, latest] = std::minmax_element(
      payments.begin(), payments.end(),
      [](const MatchPayment& a, const MatchPayment& b) { return day_of(a.date) < day_of(b.date); });
  // For an empty range minmax_element answers the end twice, so this must come before either
  // iterator is read.
  if (earliest == payments.end()) return links;
  // With payments on 3 and 20 March, the range starts kMatchWindowDays before the 3rd and ends as
  // many days after the 20th.
  std::string from = day_text(day_of(earliest->date) - days{kMatchWindowDays});
  std::string to = day_text(day_of(latest->date) + days{kMatchWindowDays});
  // The ids are copied out now because match_payments takes `payments` by move further down;
  // `earliest` and `latest` must not be used after that either.
  std::vector<std::string> payment_ids;
  payment_ids.reserve(payments.size());
  for (const auto& p : payments) payment_ids.push_back(p.id);
  // Besides the items and payments, the matcher is given the due dates already paid in this range
  // and the matches already refused for these payments.
  MatchMemory memory{paid_due_dates(db, budget_id, from, to),
                     refused_matches(db, budget_id, payment_ids)};
  std::vector<ChangeRecord> changes;
  for (const auto& d : match_payments(items, std::move(payments), memory)) {
    const PlannedRecord& item = *by_id.at(d.item_id);
    const OpenPayment& pay = *open_by_id.at(d.payment_id);
    std::string due = format_date(d.due);
    // A category the payment already has wins; the item's category is used only when the payment
    // has none.
    auto category = pay.category_id ? pay.category_id : item.category_id;
    ChangeRecord change;
    change.budget_id = budget_id;
    change.kind = "match";
    // An unsure match exists only as this "proposed" record: no link is answered for it, so the
    // transaction itself stays as it was.
    change.status = d.sure ? "applied" : "proposed";
    change.actor = "plan";
    change.confidence = d.confidence;
    change.target = "transaction";
    change.target_id = pay.id;
    // A sure match reads "Paid Rent, due 1 Mar 2025", an unsure one "Looks like a payment of Rent,
    // due 1 Mar 2025". The earlier category, with its source and confidence, is kept under
    // "before" so that the log shows what the match would replace.
    change.data = {
        {"summary", (d.sure ? "Paid " : "Looks like a payment of ") + item.name + ", due " +
                        date_words(d.due)},
        {"before",
         {{"planned_id", nullptr},
          {"planned_date", nullptr},
          {"category_id", pay.category_id ? json(*pay.category_id) : json(nullptr)},
          {"cat_source", pay.cat_source},
          {"cat_confidence", pay.cat_confidence ? json(*pay.cat_confidence) : json(nullptr)}}},
        {"after",
         {{"planned_id", item.id},
          {"planned_date", due},
          {"category_id", category ? json(*category) : json(nullptr)}}}};
    if (!d.reason.empty()) change.data["reason"] = d.reason;
    // The link carries the item's own category even when the payment already has one, so whoever
    // writes the link has to leave an existing category alone.
    if (d.sure) links.push_back({pay.id, item.id, due, item.category_id});
    changes.push_back(std::move(change));
  }
  record_changes(db, changes);
  return links;
}

void match(Db& db, const std::string& budget_id, const std::vector<OpenPayment>& open) {
  link_payments(db, decide(db, budget_id, open));
}

// Answers an empty text for blank input instead of refusing it, because an item may go without
// statement words. read_item refuses an empty name itself.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the item's fields from a body onto `item`; with `whole` the required ones must be there.
void read_item(RequestContext& ctx, const json& body, bool whole, PlannedRecord& item) {
  const std::string& budget = ctx.current_budget().id;
  // A new item is read with `whole` set, so a missing name, amount or schedule is refused. For a
  // change, a missing field keeps the value that the item was loaded with.
  if (whole || has(body, "name")) {
    std::string name = trimmed(required_text(body, "name"));
    if (name.empty()) throw bad_request("Give it a name.");
    if (name.size() > 200) throw bad_request("Keep the name under 200 characters.");
    item.name = name;
  }
  if (whole || has(body, "amount")) item.amount = required_pence(body, "amount");
  if (auto active = optional_bool(body, "active")) item.active = *active;
  if (auto category = nullable_text(body, "category_id")) {
    // Null was sent when the outer optional is set and the inner one is empty; it clears the
    // category without a lookup. The account below works the same way.
    if (*category && !category_in_budget(ctx.db, budget, **category)) {
      throw bad_request("That category isn't in this budget.");
    }
    item.category_id = *category;
  }
  if (auto account = nullable_text(body, "account_id")) {
    if (*account && !account_in_budget(ctx.db, budget, **account)) {
      throw bad_request("Choose one of this budget's accounts.");
    }
    item.account_id = *account;
  }
  if (auto words = optional_text(body, "match")) {
    if (words->size() > 200) throw bad_request("Keep the statement words under 200 characters.");
    item.match = trimmed(*words);
  }
  if (auto tolerance = optional_number(body, "tolerance_pct")) {
    // Written as a negated range so that NaN is refused too, since every comparison with NaN is
    // false. Both 0 and 50 are allowed.
    if (!(*tolerance >= 0 && *tolerance <= 50)) {
      throw bad_request("The allowed difference must be between 0 and 50 per cent.");
    }
    item.tolerance_pct = *tolerance;
  }
  if (whole || has(body, "schedule")) {
    std::string error;
    // A missing schedule is passed on as JSON null, so the parser refuses it and supplies the
    // message.
    auto schedule = schedule_from_json(body.value("schedule", json()), &error);
    if (!schedule) throw bad_request(error);
    // What is stored is the parsed schedule written out again, not the client's own JSON.
    item.schedule = schedule_to_json(*schedule);
  }
}

// The caller works out `next` and `last`, as neither is part of the record; either may be absent
// and then goes out as null.
json item_json(const PlannedRecord& r, const std::optional<Day>& next, const LinkedPayment* last) {
  return {
      {"id", r.id},
      {"name", r.name},
      {"amount", r.amount},
      {"active", r.active},
      {"created_by", r.created_by},
      {"schedule", r.schedule},
      {"category_id", r.category_id ? json(*r.category_id) : json(nullptr)},
      {"account_id", r.account_id ? json(*r.account_id) : json(nullptr)},
      {"match", r.match},
      {"tolerance_pct", r.tolerance_pct},
      {"next", next ? json{{"date", day_text(*next)}} : json(nullptr)},
      {"last_paid", last ? json{{"date", last->date}, {"amount", last->amount}} : json(nullptr)}};
}

}  // namespace

void match_new_transactions(Db& db, const std::string& budget_id,
                            const std::vector<std::string>& transaction_ids) {
  match(db, budget_id, open_payments(db, budget_id, transaction_ids));
}

std::map<std::string, PaymentLink> match_arriving(Db& db, const std::string& budget_id,
                                                  const std::vector<OpenPayment>& arriving) {
  std::map<std::string, PaymentLink> out;
  for (auto& link : decide(db, budget_id, arriving)) {
    // The id is copied first because the link that holds it is moved into the map by the next
    // statement.
    std::string id = link.transaction_id;
    out.emplace(std::move(id), std::move(link));
  }
  return out;
}

// Call this after the changed item is stored: decide loads the items from the database and would
// otherwise match against the old plan.
void rematch_plan(Db& db, const std::string& budget_id) {
  Day since = day_of(today()) - days{kRematchDays};
  match(db, budget_id, open_payments_since(db, budget_id, day_text(since)));
}

Reply list_planned(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  Day now = day_of(today());
  auto records = load_planned_items(ctx.db, budget);
  // Starts 31 days back and ends at the last date a four-digit year can write, so the range has no
  // practical end.
  auto payments =
      plan_payments(linked_payments(ctx.db, budget, day_text(now - days{31}), "9999-12-31"));
  auto last = last_payments(ctx.db, budget);
  json list = json::array();
  for (const auto& r : records) {
    std::optional<Day> next;
    // Paused items get a next date as well; only an unreadable schedule skips this step.
    if (auto s = schedule_of(r)) {
      next = next_unpaid({r.id, r.name, r.amount, r.category_id, *s, r.active}, payments, now);
    }
    auto paid = std::find_if(last.begin(), last.end(),
                             [&](const LinkedPayment& p) { return p.planned_id == r.id; });
    // The pointer goes into `last`, which outlives the loop; an item without a payment gets
    // nullptr and so a null "last_paid".
    list.push_back(item_json(r, next, paid == last.end() ? nullptr : &*paid));
  }
  return Reply::of({{"planned", list}});
}

Reply planned_due(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  PlanSettings settings = plan_settings(ctx.db, budget);
  Date now = today();
  DaySpan span = budget_month_span(budget_month(now, settings.month_start), settings.month_start);
  // Payments are loaded for 7 days more on both sides of the month: for a span from 1 to 30 April,
  // that is 25 March to 7 May.
  auto payments = plan_payments(
      linked_payments(ctx.db, budget, day_text(span.from - days{7}), day_text(span.to + days{7})));
  auto items = plan_items(load_planned_items(ctx.db, budget));
  json due = json::array();
  for (const auto& e : due_list(items, payments, span, day_of(now), settings.late_days)) {
    due.push_back({{"date", format_date(e.date)},
                   {"planned_id", e.item_id},
                   {"name", e.name},
                   {"amount", e.amount},
                   {"paid_by", e.paid_by ? json(*e.paid_by) : json(nullptr)},
                   {"late", e.late}});
  }
  return Reply::of({{"due", due}, {"today", format_date(now)}});
}

Reply add_planned(RequestContext& ctx) {
  json body = ctx.body();
  PlannedRecord item;
  item.id = new_id("p");
  item.budget_id = ctx.current_budget().id;
  Transaction tx(ctx.db);
  // Every forecast and every matching run goes through all of a budget's items.
  if (static_cast<std::int64_t>(load_planned_items(ctx.db, item.budget_id).size()) >=
      kMaxPlannedItems) {
    // With 499 items stored the new one becomes the 500th; with 500 stored it is refused. The
    // count is taken inside the transaction that inserts.
    throw HttpError(409, "A budget can have at most " + std::to_string(kMaxPlannedItems) +
                             " planned items. Delete ones you no longer need to add more.");
  }
  read_item(ctx, body, true, item);
  insert_planned_item(ctx.db, item);
  // Payments stored before the item existed are matched now, in the same transaction, so the item
  // and its first links are committed together.
  rematch_plan(ctx.db, item.budget_id);
  tx.commit();
  return Reply::of({{"id", item.id}});
}

Reply change_planned(RequestContext& ctx) {
  json body = ctx.body();
  Transaction tx(ctx.db);
  auto item = find_planned_item(ctx.db, ctx.current_budget().id, ctx.param("id"));
  if (!item) throw not_found("There is no such planned item.");
  read_item(ctx, body, false, *item);
  update_planned_item(ctx.db, *item);
  // A new amount, schedule or wording may fit payments that the item missed before, so they are
  // matched again once the change is stored.
  rematch_plan(ctx.db, item->budget_id);
  tx.commit();
  return Reply::ok();
}

Reply delete_planned(RequestContext& ctx) {
  Transaction tx(ctx.db);
  const std::string& budget = ctx.current_budget().id;
  // The lookup includes the budget, so an item of another budget gets the same "not found" as one
  // that doesn't exist.
  if (!find_planned_item(ctx.db, budget, ctx.param("id"))) {
    throw not_found("There is no such planned item.");
  }
  // Payments linked to the item stay: they lose their planned item and date but keep the category
  // that the match gave them.
  delete_planned_item(ctx.db, budget, ctx.param("id"));
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
