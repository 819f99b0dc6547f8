/*
 * Answers the calls behind Review and the AI log, and wires the AI's steps and hooks into the rest
 * of the service. install registers the job steps and the callbacks that run when a person chooses
 * a category or a learned rule is taken back. The handlers work on the request's current budget:
 * they list waiting or past changes, and pass approvals, rejections and undos on by change id.
 * Approving and undoing first go through a check that keeps plan changes to those who can manage
 * the budget.
 */
#include "ai/review_routes.h"

#include <mutex>
#include <set>

#include "ai/categorising.h"
#include "ai/change_kinds.h"
#include "ai/job_queue.h"
#include "ai/rules/rule_calls.h"
#include "http/http_error.h"
#include "http/json_writer.h"
#include "http/written_answer.h"
#include "ledger/transactions/transactions.h"
#include "store/ai/ai_store.h"
#include "store/ai/jobs_store.h"
#include "store/ai/rules_store.h"
#include "store/change_log.h"

namespace tarvel::ai {

namespace {

// The most transactions needing a category that Review lists at once; the count says them all.
constexpr std::int64_t kMaxNeedCategory = 500;
// The AI log's page: the client asks for 300.
constexpr std::int64_t kDefaultChanges = 100;
// A larger limit is lowered to this rather than refused.
constexpr std::int64_t kMaxChanges = 1000;
// A kind is a short word.
constexpr std::size_t kMaxKind = 40;

// Reads the limit query value. Empty gives the default of 100, "5000" gives 1000, and "0", "-3" or
// "12x" are refused.
std::int64_t limit_of(const std::string& text) {
  if (text.empty()) return kDefaultChanges;
  std::size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    // Text that is no number, or one too large for long long, makes stoll throw. The text is not
    // empty here, so a used length of 0 fails the test below and gives the same error as other bad
    // input.
    used = 0;
  }
  if (used != text.size() || value < 1) {
    throw bad_request("`limit` must be a whole number of 1 or more.");
  }
  return std::min<std::int64_t>(value, kMaxChanges);
}

// A body that may be empty (the client sends none for a plain approval).
json optional_body(RequestContext& ctx) {
  // An empty object lets the caller test for members without a special case for a missing body.
  if (ctx.request.body.empty()) return json::object();
  return ctx.body();
}

}  // namespace

// May be called repeatedly: the once flag makes later calls do nothing, so steps and hooks are
// registered a single time.
void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_core_kinds();
    register_step("rules", rules_step, kRulesStep);
    register_step("categorise", categorise_step, kModelStep);
    set_rule_learning({[](Db& db, const std::string& budget_id, const store::TransactionRecord& tx,
                          const std::string& category_id) -> std::optional<std::string> {
                         std::string id =
                             learn_payee_rule(db, budget_id, tx.payee, tx.description, category_id);
                         // An empty id means that no rule was learned, which the hook's type
                         // expresses as no value.
                         if (id.empty()) return std::nullopt;
                         return id;
                       },
                       [](Db& db, const std::string& budget_id, const std::string& rule_id) {
                         auto rule = store::find_rule(db, budget_id, rule_id);
                         // The rule may be gone by now, or its source may no longer be "learned";
                         // in both cases nothing is deleted.
                         if (rule && rule->source == "learned") store::delete_rule(db, rule_id);
                       }});
    set_category_choice_hook([](Db& db, const std::string& budget_id,
                                const store::TransactionRecord& before,
                                const std::optional<std::string>& category_id,
                                std::vector<std::function<void()>>& after_commit) {
      // A proposal about the category is moot once a person has chosen it.
      store::withdraw_settled_proposals(db, budget_id);
      // Runs after the withdrawal above, so the mark is worked out from the proposals that are
      // left.
      store::refresh_review_mark(db, budget_id, before.id);
      return learn_from_choice(db, budget_id, before, category_id, after_commit);
    });
  });
}

// Gathers what Review shows: proposed changes oldest first, the transactions they refer to, and
// transactions still needing a category.
Reply review(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  ChangeFilters waiting;
  waiting.status = "proposed";
  waiting.newest_first = false;
  json changes = json::array();
  std::vector<std::string> ids;
  std::set<std::string> seen;
  // The set drops repeats and the vector keeps the order of first mention, so a transaction named
  // by several changes is fetched once.
  auto refer = [&](const std::string& id) {
    if (!id.empty() && seen.insert(id).second) ids.push_back(id);
  };
  for (const auto& c : list_changes(ctx.db, budget, waiting)) {
    if (c.target == "transaction") refer(c.target_id);
    // Some changes concern a second transaction, whose id is in data under "other".
    if (c.data.contains("other") && c.data["other"].is_string()) refer(c.data["other"]);
    changes.push_back(change_json(c));
  }
  json transactions = json::array();
  for (const auto& t : store::transactions_with_ids(ctx.db, budget, ids)) {
    transactions.push_back(transaction_json(t));
  }
  json need = json::array();
  for (const auto& t : store::needing_category(ctx.db, budget, kMaxNeedCategory)) {
    need.push_back(transaction_json(t));
  }
  // The count comes from the store and not from the lists' lengths, as need_category stops at 500.
  return Reply::of({{"count", store::review_waiting_count(ctx.db, budget)},
                    {"changes", changes},
                    {"transactions", transactions},
                    {"need_category", need}});
}

Reply review_count(RequestContext& ctx) {
  return Reply::of({{"count", store::review_waiting_count(ctx.db, ctx.current_budget().id)}});
}

// Changes to the plan and to the month's amounts are a manager's to make through their own
// calls, so a member may not make them by approving or undoing the AI's either.
bool changes_the_plan(const std::string& kind) {
  return kind == "budget_move" || kind == "planned_new" || kind == "planned_update";
}

void check_may_decide(RequestContext& ctx, const std::string& kind) {
  if (changes_the_plan(kind) && !ctx.current_budget().can_manage()) {
    throw HttpError(403, "Only this budget's owners and admins can do that.");
  }
}

void check_may_decide_change(RequestContext& ctx, const std::string& id) {
  // An id not found in this budget passes without an error here; the caller goes on to use the
  // same id itself.
  if (auto change = find_change(ctx.db, ctx.current_budget().id, id)) {
    check_may_decide(ctx, change->kind);
  }
}

Reply approve(RequestContext& ctx) {
  check_may_decide_change(ctx, ctx.param("id"));
  json body = optional_body(ctx);
  // A missing category_id, a null and a string are all accepted. The body is passed on whole, so
  // missing and null can still be told apart.
  if (body.contains("category_id") && !body["category_id"].is_null() &&
      !body["category_id"].is_string()) {
    throw bad_request("`category_id` must be a category's id or null.");
  }
  approve_change(ctx.db, ctx.current_budget().id, ctx.param("id"), body);
  return Reply::ok();
}

Reply reject(RequestContext& ctx) {
  reject_change(ctx.db, ctx.current_budget().id, ctx.param("id"));
  return Reply::ok();
}

Reply approve_all_of_kind(RequestContext& ctx) {
  json body = ctx.body();
  std::string kind = required_text(body, "kind", kMaxKind);
  // The kind comes from the body, so it can be checked without looking up a change.
  check_may_decide(ctx, kind);
  return Reply::of({{"approved", approve_all(ctx.db, ctx.current_budget().id, kind)}});
}

Reply list_changes_call(RequestContext& ctx) {
  ChangeFilters filters;
  filters.limit = limit_of(ctx.query("limit"));
  std::string kind = ctx.query("kind");
  if (kind.size() > kMaxKind) throw bad_request("There is no such kind of change.");
  // With no kind given the filter stays unset.
  if (!kind.empty()) filters.kind = kind;
  // Written straight out, with change_json's members in the order its dump() writes them.
  JsonWriter w;
  w.begin_object().key("changes").begin_array();
  const auto changes = list_changes(ctx.db, ctx.current_budget().id, filters);
  // Asked for the whole list at once; the answers are read by the same index as the changes.
  const auto blocked = undo_blocked_many(ctx.db, changes);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ChangeRecord& c = changes[i];
    // The members are in alphabetical order, so a new one must go in its sorted place;
    // undo_blocked sorts last and can be added after the chain.
    w.begin_object()
        .member("actor", c.actor)
        .member("at", c.at)
        .member("confidence", c.confidence)
        .member("data", c.data)
        .member("id", c.id)
        .member("kind", c.kind)
        .member("status", c.status)
        .member("target", c.target)
        .member("target_id", c.target_id);
    // An undo that can no longer work is not offered; the log says why instead.
    if (blocked[i]) w.member("undo_blocked", *blocked[i]);
    w.end_object();
  }
  w.end_array().end_object();
  return written_answer(w.take());
}

Reply undo(RequestContext& ctx) {
  check_may_decide_change(ctx, ctx.param("id"));
  undo_change(ctx.db, ctx.current_budget().id, ctx.param("id"));
  return Reply::ok();
}

// Reports the budget's active jobs; working is true as soon as there is one.
Reply job_state(RequestContext& ctx) {
  json jobs = json::array();
  bool working = false;
  for (const auto& job : store::active_jobs_of(ctx.db, ctx.current_budget().id)) {
    working = true;
    jobs.push_back({{"kind", job.kind}, {"status", job.status}});
  }
  return Reply::of({{"working", working}, {"jobs", jobs}});
}

}  // namespace tarvel::ai
