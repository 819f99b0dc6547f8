#include "ai/rules/rule_calls.h"

#include <algorithm>
#include <optional>

#include "ai/model/clean.h"
#include "ai/rules/rule_log.h"
#include "ai/rules/rule_targets.h"
#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "ledger/accounts.h"
#include "ledger/categories.h"
#include "store/ai/ai_store.h"
#include "store/ai/rules_store.h"
#include "store/ledger/transactions_store.h"

namespace tarvel {

namespace {

ai::Rule rule_of(const store::RuleRow& r) {
  return {r.id,         r.text,        r.op,     r.amount_min, r.amount_max,
          r.account_id, r.category_id, r.source, r.hits,       r.created_at};
}

json optional_json(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }
json optional_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

std::string direction_of(const ai::Rule& r) {
  if (r.amount_max == -1 && !r.amount_min) return "out";
  if (r.amount_min == 1 && !r.amount_max) return "in";
  return "any";
}

json rule_json(const ai::Rule& r) {
  return {{"id", r.id},
          {"text", r.text},
          {"op", r.op},
          {"direction", direction_of(r)},
          {"amount_min", optional_json(r.amount_min)},
          {"amount_max", optional_json(r.amount_max)},
          {"account_id", optional_json(r.account_id)},
          {"category_id", optional_json(r.category_id)},
          {"source", r.source},
          {"hits", r.hits},
          {"created_at", r.created_at}};
}

// Reads the editor's fields onto the rule; on a change, absent fields stay as they were.
void read_fields(RequestContext& ctx, const json& body, store::RuleRow& rule, bool fresh) {
  const std::string& budget = ctx.current_budget().id;
  if (fresh || has(body, "text")) {
    rule.text = required_text(body, "text", kMaxRuleText);
    // Stored as sent, matched trimmed: words of nothing but spaces would match everything.
    if (ai::fold_text(rule.text).empty()) throw bad_request("Give the words to look for.");
  }
  if (fresh || has(body, "op")) {
    rule.op = fresh && !has(body, "op") ? "" : required_text(body, "op");
    if (!ai::is_rule_op(rule.op)) {
      throw bad_request("Choose how to test the words: contains, starts with or is exactly.");
    }
  }
  if (fresh || has(body, "direction")) {
    const auto direction = optional_text(body, "direction").value_or("any");
    if (!ai::is_rule_direction(direction)) {
      throw bad_request("Choose a direction: in or out, money out or money in.");
    }
    std::tie(rule.amount_min, rule.amount_max) = ai::direction_bounds(direction);
  }
  if (auto account = nullable_text(body, "account_id")) {
    if (*account && !store::account_in_budget(ctx.db, budget, **account)) {
      throw bad_request("That account isn't in this budget.");
    }
    rule.account_id = *account;
  }
  if (auto category = nullable_text(body, "category_id")) {
    if (*category && !category_in_budget(ctx.db, budget, **category)) {
      throw bad_request("That category isn't in this budget.");
    }
    rule.category_id = *category;
  }
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string name_in(const std::map<std::string, std::string>& names, const std::string& id) {
  auto found = names.find(id);
  return found == names.end() ? "a category" : found->second;
}

// A new rule of the user's is offered for the transactions already in the budget that it wins
// for (not those the plan or the user placed): each waits in Review as the rule's proposal.
// A batch at a time, the other writes waiting in line going first between two batches.
void offer_rule(RequestContext& ctx, const store::RuleRow& row) {
  const std::string& budget = ctx.current_budget().id;
  RuleTargets walk(budget, row);
  for (bool first = true; !walk.done(); first = false) {
    if (!first) ctx.give_way();
    Transaction tx(ctx.db);
    if (!rule_unchanged(ctx.db, budget, row)) break;
    const auto targets = walk.next(ctx.db, budget_rule_set(ctx.db, budget));
    if (targets.empty()) continue;
    const auto names = category_names(ctx.db, budget);
    std::vector<ChangeRecord> offers;
    for (const auto& target : targets) {
      if (target.before.cat_source == "plan") continue;  // the plan's item says where it goes
      offers.push_back(
          rule_change(budget, rule_of(row), target, name_in(names, *row.category_id), true));
    }
    record_changes(ctx.db, offers);
    for (const auto& offer : offers) store::refresh_review_mark(ctx.db, budget, offer.target_id);
    tx.commit();
  }
}

}  // namespace

ai::RuleSet budget_rule_set(Db& db, const std::string& budget_id) {
  std::vector<ai::Rule> rules;
  for (const auto& r : store::rules_of(db, budget_id)) rules.push_back(rule_of(r));
  return ai::RuleSet(std::move(rules));
}

Reply list_rules(RequestContext& ctx) {
  json list = json::array();
  const ai::RuleSet rules = budget_rule_set(ctx.db, ctx.current_budget().id);
  for (const auto& r : rules.rules()) {
    list.push_back(rule_json(r));
  }
  return Reply::of({{"rules", list}});
}

Reply add_rule(RequestContext& ctx) {
  json body = ctx.body();
  store::RuleRow rule;
  rule.id = new_id("r");
  rule.budget_id = ctx.current_budget().id;
  rule.source = "user";
  rule.created_at = rule.updated_at = now_timestamp();
  Transaction tx(ctx.db);
  read_fields(ctx, body, rule, /*fresh=*/true);
  if (store::rule_count(ctx.db, rule.budget_id) >= kMaxRulesPerBudget) {
    throw conflict("A budget can hold at most " + std::to_string(kMaxRulesPerBudget) +
                   " rules. Delete some you no longer need first.");
  }
  store::insert_rule(ctx.db, rule);
  tx.commit();
  offer_rule(ctx, rule);
  return Reply::of({{"id", rule.id}});
}

Reply change_rule(RequestContext& ctx) {
  json body = ctx.body();
  Transaction tx(ctx.db);
  auto rule = store::find_rule(ctx.db, ctx.current_budget().id, ctx.param("id"));
  if (!rule) throw not_found("There is no such rule.");
  read_fields(ctx, body, *rule, /*fresh=*/false);
  rule->updated_at = now_timestamp();
  store::update_rule(ctx.db, *rule);
  tx.commit();
  return Reply::ok();
}

Reply delete_rule(RequestContext& ctx) {
  Transaction tx(ctx.db);
  if (!store::find_rule(ctx.db, ctx.current_budget().id, ctx.param("id"))) {
    throw not_found("There is no such rule.");
  }
  store::delete_rule(ctx.db, ctx.param("id"));
  tx.commit();
  return Reply::ok();
}

Reply apply_rule(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const auto row = store::find_rule(ctx.db, budget, ctx.param("id"));
  if (!row) throw not_found("There is no such rule.");
  // The budget's transactions are looked at a batch per database transaction, the other writes
  // waiting in line going first between two batches. Each change is logged, and undone, on its
  // own, so whatever batches were done before a stop or a failure can be undone like the rest.
  std::int64_t applied = 0;
  RuleTargets walk(budget, *row);
  for (bool first = true; !walk.done(); first = false) {
    if (!first) ctx.give_way();
    Transaction tx(ctx.db);
    // The rule may have been changed or deleted meanwhile: the rest is left as it is.
    if (!rule_unchanged(ctx.db, budget, *row)) break;
    const auto targets = walk.next(ctx.db, budget_rule_set(ctx.db, budget));
    if (targets.empty()) continue;
    const auto names = category_names(ctx.db, budget);
    std::vector<ChangeRecord> changes;
    std::vector<std::string> ids;
    changes.reserve(targets.size());
    ids.reserve(targets.size());
    for (const auto& target : targets) {
      changes.push_back(
          rule_change(budget, rule_of(*row), target, name_in(names, *row->category_id), false));
      ids.push_back(target.id);
    }
    apply_rule_changes(ctx.db, changes);
    // What waited about those transactions is settled now.
    store::withdraw_settled_proposals_about(ctx.db, budget, ids);
    tx.commit();
    applied += static_cast<std::int64_t>(changes.size());
  }
  return Reply::of({{"applied", applied}});
}

std::int64_t categorise_by_rules(Db& db, const std::string& budget_id,
                                 const std::vector<std::string>& transaction_ids) {
  const ai::RuleSet rules = budget_rule_set(db, budget_id);
  if (rules.rules().empty()) return 0;
  std::map<std::string, std::int64_t> hits;
  std::int64_t done = 0;
  for (const auto& id : transaction_ids) {
    const auto t = store::find_transaction(db, budget_id, id);
    if (!t || t->cat_source == "user" || t->transfer_id) continue;
    const ai::Rule* winner = rules.match({t->payee, t->description, t->account_id, t->amount});
    if (winner == nullptr) continue;
    if (t->category_id == winner->category_id && t->cat_source == "rule") continue;
    store::set_rule_category(db, t->id, *winner->category_id);
    ++hits[winner->id];
    ++done;
  }
  for (const auto& [rule, n] : hits) store::add_rule_hits(db, rule, n);
  return done;
}

std::string learn_payee_rule(Db& db, const std::string& budget_id, const std::string& payee,
                             const std::string& description, const std::string& category_id) {
  // Nothing but the bank's noise (dates, references) is nothing to learn from.
  if (ai::merchant_key(payee, description).empty()) return "";
  // Exactly as wide as the payee the person was shown: "LEEDS CITY COUNCIL PARKING", never
  // "LEEDS CITY".
  const std::string key = trimmed(ai::fold_text(payee).empty() ? description : payee);
  const std::string now = now_timestamp();
  if (auto id = store::learned_rule_with_text(db, budget_id, key)) {
    auto rule = store::find_rule(db, budget_id, *id);
    rule->category_id = category_id;
    rule->updated_at = now;
    store::update_rule(db, *rule);
    return *id;
  }
  store::RuleRow rule;
  rule.id = new_id("r");
  rule.budget_id = budget_id;
  rule.text = key;
  rule.op = "equals";
  rule.category_id = category_id;
  rule.source = "learned";
  rule.created_at = rule.updated_at = now;
  store::insert_rule(db, rule);
  return rule.id;
}

}  // namespace tarvel
