#include "people/budgets.h"

#include <cmath>

#include "ai/categorising.h"
#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "people/manage_page.h"
#include "people/starter.h"
#include "store/ai/ai_store.h"
#include "store/people/budgets_store.h"
#include "store/people/people_store.h"

namespace tarvel {

std::string create_budget(Db& db, const std::string& user_id, const std::string& name,
                          bool personal) {
  std::string id = new_id("b");
  std::string now = now_timestamp();
  store::insert_budget(db, id, name, personal, now);
  store::insert_member(db, id, user_id, "owner", now);
  return id;
}

std::string ensure_personal_budget(Db& db, const std::string& user_id) {
  if (auto found = store::personal_budget_of(db, user_id)) return *found;
  return create_budget(db, user_id, "Personal budget", true);
}

std::optional<BudgetAccess> budget_access(Db& db, const std::string& budget_id,
                                          const std::string& user_id) {
  auto member = store::membership(db, budget_id, user_id);
  if (!member) return std::nullopt;
  return BudgetAccess{budget_id, member->role, member->personal};
}

Reply get_me(RequestContext& ctx) {
  const std::string& user = ctx.user().user_id;
  // Made on first sign-in; looked for first, so that this read mostly takes no write turn.
  if (!store::personal_budget_of(ctx.db, user)) {
    Transaction tx(ctx.db);
    ensure_personal_budget(ctx.db, user);
    tx.commit();
  }
  auto who = store::user_by_id(ctx.db, user);
  if (!who) throw HttpError(401, "Please sign in again.");
  json me = {{"signedIn", true},
             {"name", who->name},
             {"email", who->email},
             {"website", ctx.config.website}};
  json list = json::array();
  for (const auto& b : store::budgets_of_user(ctx.db, user)) {
    list.push_back({{"id", b.id}, {"name", b.name}, {"personal", b.personal}});
  }
  me["budgets"] = list;
  return Reply::of(me);
}

Reply add_household(RequestContext& ctx) {
  json body = ctx.body();
  std::string name = required_text(body, "name");
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw bad_request("Give the household budget a name.");
  }
  if (utf8_length(name) > kMaxBudgetName) throw bad_request("That name is too long.");
  Transaction tx(ctx.db);
  if (store::household_count(ctx.db, ctx.user().user_id) >= kMaxHouseholdsPerUser) {
    throw conflict("You can be in at most " + std::to_string(kMaxHouseholdsPerUser) +
                   " household budgets.");
  }
  std::string id = create_budget(ctx.db, ctx.user().user_id, name, false);
  tx.commit();
  return Reply::of({{"id", id}});
}

Reply get_budget(RequestContext& ctx) {
  const auto& access = ctx.current_budget();
  auto row = store::budget_by_id(ctx.db, access.id);
  if (!row) throw not_found("There is no such budget.");
  const store::BudgetSettingsRow& s = row->settings;
  Date now = today();
  json budget = {
      {"id", access.id},
      {"name", row->name},
      {"personal", row->personal},
      {"role", access.role},
      {"can_manage", access.can_manage()},
      {"terms", row->terms},
      {"set_up", row->set_up},
      {"month", budget_month(now, s.month_start)},
      {"today", format_date(now)},
      // Whether the AI categorises this budget: its worker runs and there are categories.
      {"ai", ai::ai_available(ctx.db, access.id)},
      {"settings",
       {{"ai_auto", s.ai_auto},
        {"ai_threshold", s.ai_threshold},
        {"replan", s.replan},
        {"summaries", s.summaries},
        {"unexpected_pence", s.unexpected_pence},
        {"late_days", s.late_days},
        {"month_start", s.month_start}}},
  };
  // A configured page wins; else the service's own, where people can sign in to it.
  if (!access.personal) {
    if (!ctx.config.manage_url.empty()) {
      budget["manage_url"] = ctx.config.manage_url;
    } else if (serves_people_pages(ctx.config)) {
      budget["manage_url"] = people_page_url(ctx.config, ctx.request, access.id);
    }
  }
  return Reply::of(budget);
}

Reply accept_terms(RequestContext& ctx) {
  json body = ctx.body();
  if (!required_bool(body, "accept")) {
    throw bad_request("Tick the box to accept the terms, then press Continue.");
  }
  Transaction tx(ctx.db);
  store::accept_terms(ctx.db, ctx.current_budget().id);
  tx.commit();
  return Reply::ok();
}

namespace {
int month_start_of(const json& body) {
  std::int64_t day = required_integer(body, "month_start");
  if (day < 1 || day > 28) throw bad_request("The month can start on a day from 1 to 28.");
  return static_cast<int>(day);
}
}  // namespace

Reply set_up_budget(RequestContext& ctx) {
  json body = ctx.body();
  int month_start = month_start_of(body);
  bool starter = optional_bool(body, "starter").value_or(false);
  const std::string& id = ctx.current_budget().id;
  Transaction tx(ctx.db);
  auto row = store::budget_by_id(ctx.db, id);
  if (!row) throw not_found("There is no such budget.");
  if (row->set_up) throw conflict("This budget is already set up.");
  store::mark_set_up(ctx.db, id, month_start);
  if (starter) add_starter_categories(ctx.db, id);
  tx.commit();
  return Reply::ok();
}

Reply put_settings(RequestContext& ctx) {
  json body = ctx.body();
  // Every field is checked before anything is written.
  store::SettingsChange change;
  change.ai_auto = optional_bool(body, "ai_auto");
  change.replan = optional_bool(body, "replan");
  change.summaries = optional_bool(body, "summaries");
  auto threshold = optional_number(body, "ai_threshold");
  if (threshold && (*threshold < 0.5 - 1e-9 || *threshold > 0.99 + 1e-9)) {
    throw bad_request("How sure the AI must be: choose from 50% to 99%.");
  }
  if (threshold) change.ai_threshold = std::round(*threshold * 100.0) / 100.0;
  change.unexpected_pence = optional_pence(body, "unexpected_pence");
  if (change.unexpected_pence && *change.unexpected_pence < 0) {
    throw bad_request("Unplanned spending: enter an amount of 0 or more.");
  }
  change.late_days = optional_integer(body, "late_days");
  if (change.late_days && (*change.late_days < 0 || *change.late_days > 14)) {
    throw bad_request("A planned payment can be late after 0 to 14 days.");
  }
  if (has(body, "month_start")) change.month_start = month_start_of(body);

  Transaction tx(ctx.db);
  store::update_settings(ctx.db, ctx.current_budget().id, change);
  if (change.unexpected_pence) {
    store::reject_unexpected_below(ctx.db, ctx.current_budget().id, *change.unexpected_pence);
  }
  tx.commit();
  return Reply::ok();
}

Reply list_members(RequestContext& ctx) {
  json members = json::array();
  for (const auto& m : store::members_of(ctx.db, ctx.current_budget().id)) {
    members.push_back({{"id", m.user_id},
                       {"name", m.name},
                       {"email", m.email},
                       {"role", m.role},
                       {"you", m.user_id == ctx.user().user_id}});
  }
  return Reply::of({{"members", members}});
}

}  // namespace tarvel
