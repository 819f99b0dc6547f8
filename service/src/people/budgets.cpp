#include "people/budgets.h"

#include <cmath>

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "people/starter.h"

namespace tarvel {

std::string create_budget(Db& db, const std::string& user_id, const std::string& name,
                          bool personal) {
  std::string id = new_id("b");
  std::string now = now_timestamp();
  db.prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, name)
      .bind(3, personal)
      .bind(4, now)
      .run();
  db.prepare("INSERT INTO members (budget_id, user_id, role, joined_at) VALUES (?, ?, 'owner', ?)")
      .bind(1, id)
      .bind(2, user_id)
      .bind(3, now)
      .run();
  return id;
}

std::string ensure_personal_budget(Db& db, const std::string& user_id) {
  auto find = db.prepare(
      "SELECT b.id FROM budgets b JOIN members m ON m.budget_id = b.id "
      "WHERE m.user_id = ? AND m.role = 'owner' AND b.personal = 1 LIMIT 1");
  find.bind(1, user_id);
  if (find.step()) return find.text(0);
  return create_budget(db, user_id, "Personal budget", true);
}

std::optional<BudgetAccess> budget_access(Db& db, const std::string& budget_id,
                                          const std::string& user_id) {
  auto stmt = db.prepare(
      "SELECT m.role, b.personal FROM members m JOIN budgets b ON b.id = m.budget_id "
      "WHERE m.budget_id = ? AND m.user_id = ?");
  stmt.bind(1, budget_id).bind(2, user_id);
  if (!stmt.step()) return std::nullopt;
  return BudgetAccess{budget_id, stmt.text(0), stmt.integer(1) != 0};
}

bool budget_exists(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT 1 FROM budgets WHERE id = ?");
  stmt.bind(1, budget_id);
  return stmt.step();
}

Reply get_me(RequestContext& ctx) {
  const std::string& user = ctx.user().user_id;
  {
    Transaction tx(ctx.db);
    ensure_personal_budget(ctx.db, user);
    tx.commit();
  }
  auto who = ctx.db.prepare("SELECT name, email FROM users WHERE id = ?");
  who.bind(1, user);
  if (!who.step()) throw HttpError(401, "Please sign in again.");
  json me = {{"signedIn", true},
             {"name", who.text(0)},
             {"email", who.text(1)},
             {"website", ctx.config.website}};
  // The personal budget first, then households in the order they were joined.
  auto budgets = ctx.db.prepare(
      "SELECT b.id, b.name, b.personal FROM budgets b JOIN members m ON m.budget_id = b.id "
      "WHERE m.user_id = ? ORDER BY b.personal DESC, m.joined_at, b.rowid");
  budgets.bind(1, user);
  json list = json::array();
  while (budgets.step()) {
    list.push_back({{"id", budgets.text(0)},
                    {"name", budgets.text(1)},
                    {"personal", budgets.integer(2) != 0}});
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
  if (name.size() > 200) throw bad_request("That name is too long.");
  Transaction tx(ctx.db);
  std::string id = create_budget(ctx.db, ctx.user().user_id, name, false);
  tx.commit();
  return Reply::of({{"id", id}});
}

Reply get_budget(RequestContext& ctx) {
  const auto& access = ctx.current_budget();
  auto stmt = ctx.db.prepare(
      "SELECT name, personal, terms, set_up, month_start, ai_auto, ai_threshold, replan, "
      "summaries, unexpected_pence, late_days FROM budgets WHERE id = ?");
  stmt.bind(1, access.id);
  if (!stmt.step()) throw not_found("There is no such budget.");
  int month_start = static_cast<int>(stmt.integer(4));
  Date now = today();
  json budget = {
      {"id", access.id},
      {"name", stmt.text(0)},
      {"personal", stmt.integer(1) != 0},
      {"role", access.role},
      {"can_manage", access.can_manage()},
      {"terms", stmt.integer(2) != 0},
      {"set_up", stmt.integer(3) != 0},
      {"month", budget_month(now, month_start)},
      {"today", format_date(now)},
      // The categorising AI is not part of this service yet.
      {"ai", false},
      {"settings",
       {{"ai_auto", stmt.integer(5) != 0},
        {"ai_threshold", stmt.real(6)},
        {"replan", stmt.integer(7) != 0},
        {"summaries", stmt.integer(8) != 0},
        {"unexpected_pence", stmt.integer(9)},
        {"late_days", stmt.integer(10)},
        {"month_start", month_start}}},
  };
  if (!ctx.config.manage_url.empty() && !access.personal) {
    budget["manage_url"] = ctx.config.manage_url;
  }
  return Reply::of(budget);
}

Reply accept_terms(RequestContext& ctx) {
  json body = ctx.body();
  if (!required_bool(body, "accept")) {
    throw bad_request("Tick the box to accept the terms, then press Continue.");
  }
  Transaction tx(ctx.db);
  ctx.db.prepare("UPDATE budgets SET terms = 1 WHERE id = ?")
      .bind(1, ctx.current_budget().id)
      .run();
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
  auto state = ctx.db.prepare("SELECT set_up FROM budgets WHERE id = ?");
  state.bind(1, id);
  if (!state.step()) throw not_found("There is no such budget.");
  if (state.integer(0) != 0) throw conflict("This budget is already set up.");
  ctx.db.prepare("UPDATE budgets SET set_up = 1, month_start = ? WHERE id = ?")
      .bind(1, month_start)
      .bind(2, id)
      .run();
  if (starter) add_starter_categories(ctx.db, id);
  tx.commit();
  return Reply::ok();
}

Reply put_settings(RequestContext& ctx) {
  json body = ctx.body();
  // Every field is checked before anything is written.
  auto ai_auto = optional_bool(body, "ai_auto");
  auto replan = optional_bool(body, "replan");
  auto summaries = optional_bool(body, "summaries");
  auto threshold = optional_number(body, "ai_threshold");
  if (threshold && (*threshold < 0.5 - 1e-9 || *threshold > 0.99 + 1e-9)) {
    throw bad_request("How sure the AI must be: choose from 50% to 99%.");
  }
  auto unexpected = optional_pence(body, "unexpected_pence");
  if (unexpected && *unexpected < 0) {
    throw bad_request("Unplanned spending: enter an amount of 0 or more.");
  }
  auto late = optional_integer(body, "late_days");
  if (late && (*late < 0 || *late > 14)) {
    throw bad_request("A planned payment can be late after 0 to 14 days.");
  }
  std::optional<int> month_start;
  if (has(body, "month_start")) month_start = month_start_of(body);

  const std::string& id = ctx.current_budget().id;
  Transaction tx(ctx.db);
  auto update = [&](const char* sql, const DbValue& value) {
    ctx.db.prepare(sql).bind(1, value).bind(2, id).run();
  };
  if (ai_auto) update("UPDATE budgets SET ai_auto = ? WHERE id = ?", std::int64_t{*ai_auto});
  if (replan) update("UPDATE budgets SET replan = ? WHERE id = ?", std::int64_t{*replan});
  if (summaries) update("UPDATE budgets SET summaries = ? WHERE id = ?", std::int64_t{*summaries});
  if (threshold) {
    update("UPDATE budgets SET ai_threshold = ? WHERE id = ?",
           std::round(*threshold * 100.0) / 100.0);
  }
  if (unexpected) update("UPDATE budgets SET unexpected_pence = ? WHERE id = ?", *unexpected);
  if (late) update("UPDATE budgets SET late_days = ? WHERE id = ?", *late);
  if (month_start) {
    update("UPDATE budgets SET month_start = ? WHERE id = ?", std::int64_t{*month_start});
  }
  tx.commit();
  return Reply::ok();
}

Reply list_members(RequestContext& ctx) {
  auto stmt = ctx.db.prepare(
      "SELECT u.id, u.name, u.email, m.role FROM members m JOIN users u ON u.id = m.user_id "
      "WHERE m.budget_id = ? "
      "ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END, m.joined_at, "
      "u.email");
  stmt.bind(1, ctx.current_budget().id);
  json members = json::array();
  while (stmt.step()) {
    members.push_back({{"name", stmt.text(1)},
                       {"email", stmt.text(2)},
                       {"role", stmt.text(3)},
                       {"you", stmt.text(0) == ctx.user().user_id}});
  }
  return Reply::of({{"members", members}});
}

Reply review_count(RequestContext& ctx) {
  auto stmt =
      ctx.db.prepare("SELECT COUNT(*) FROM ai_changes WHERE budget_id = ? AND status = 'proposed'");
  stmt.bind(1, ctx.current_budget().id);
  stmt.step();
  return Reply::of({{"count", stmt.integer(0)}});
}

Reply job_state(RequestContext& ctx) {
  auto stmt = ctx.db.prepare(
      "SELECT kind, status FROM jobs WHERE budget_id = ? AND status IN ('queued', 'running') "
      "ORDER BY created_at");
  stmt.bind(1, ctx.current_budget().id);
  json jobs = json::array();
  bool working = false;
  while (stmt.step()) {
    working = working || stmt.text(1) == "running" || stmt.text(1) == "queued";
    jobs.push_back({{"kind", stmt.text(0)}, {"status", stmt.text(1)}});
  }
  return Reply::of({{"working", working}, {"jobs", jobs}});
}

Reply list_planned(RequestContext& ctx) {
  auto stmt = ctx.db.prepare(
      "SELECT id, name, amount, active, created_by, schedule, category_id, account_id, "
      "match_text, tolerance_pct FROM planned_items WHERE budget_id = ? ORDER BY name, id");
  stmt.bind(1, ctx.current_budget().id);
  json planned = json::array();
  while (stmt.step()) {
    json schedule = json::parse(stmt.text(5), nullptr, false);
    planned.push_back({{"id", stmt.text(0)},
                       {"name", stmt.text(1)},
                       {"amount", stmt.integer(2)},
                       {"active", stmt.integer(3) != 0},
                       {"created_by", stmt.text(4)},
                       {"schedule", schedule.is_discarded() ? json::object() : schedule},
                       {"category_id", stmt.is_null(6) ? json(nullptr) : json(stmt.text(6))},
                       {"account_id", stmt.is_null(7) ? json(nullptr) : json(stmt.text(7))},
                       {"match", stmt.text(8)},
                       {"tolerance_pct", stmt.real(9)}});
  }
  return Reply::of({{"planned", planned}});
}

}  // namespace tarvel
