/*
 * Serves the calls that list, add, change and remove a budget's categories and that add and rename
 * its groups. The handlers take the budget from the request context and pass it along when they
 * look up an id, so an id alone is not enough to reach a record. Adding and changing a category
 * share apply_fields, which validates the body onto a record in memory before that record is
 * stored. The handlers that write open a transaction and commit it just before replying, so a
 * refusal thrown on the way skips the commit.
 */
#include "ledger/categories.h"

#include "base/crypto.h"
#include "http/http_error.h"
#include "store/ledger/categories_store.h"
#include "store/people/budgets_store.h"

namespace tarvel {

namespace {

// A name as the person meant it: without the spaces around it, and not empty.
std::string checked_name(const std::string& name, const char* what) {
  // With "  Food " the first kept character is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters
  // remain.
  std::size_t first = name.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) throw bad_request(std::string("Give the ") + what + " a name.");
  std::size_t last = name.find_last_not_of(" \t\r\n");
  std::string trimmed = name.substr(first, last - first + 1);
  // The limit applies after trimming and counts bytes, so a UTF-8 name with accented letters
  // reaches it before 200 letters.
  if (trimmed.size() > 200) throw bad_request("That name is too long.");
  return trimmed;
}

// Applies the editable fields that the body sends to `c`; absent fields stay as they are.
void apply_fields(Db& db, const std::string& budget, const json& body, CategoryRecord& c) {
  if (auto name = optional_text(body, "name")) c.name = checked_name(*name, "category");
  // Two layers of optional: the outer one is empty when the field wasn't sent, the inner one when
  // it was sent as null. Null skips the lookup and takes the category out of its group.
  if (auto group = nullable_text(body, "group_id")) {
    if (*group && !group_exists(db, budget, **group)) {
      throw bad_request("That group isn't in this budget.");
    }
    c.group_id = *group;
  }
  if (auto kind = optional_text(body, "kind")) {
    if (*kind != "expense" && *kind != "income") {
      throw bad_request("A category is for spending (expense) or income.");
    }
    c.kind = *kind;
  }
  // Both flags are set before they are checked together, so one request can swap them: flexible
  // false with protected true passes, while protected true alone is refused on a flexible
  // category.
  if (auto flexible = optional_bool(body, "flexible")) c.flexible = *flexible;
  if (auto is_protected = optional_bool(body, "protected")) c.is_protected = *is_protected;
  // Flexible and protected exclude each other also when only one of them is sent.
  if (c.flexible && c.is_protected) {
    throw bad_request("A category can't be both flexible and protected.");
  }
  if (auto priority = optional_integer(body, "priority")) {
    if (*priority < 0 || *priority > 1000) {
      throw bad_request("The priority must be from 0 to 1000.");
    }
    c.priority = *priority;
  }
  if (has(body, "archived")) c.archived = required_bool(body, "archived");
}

json category_json(const CategoryRecord& c) {
  return {{"id", c.id},
          {"name", c.name},
          {"group_id", c.group_id ? json(*c.group_id) : json(nullptr)},
          {"kind", c.kind},
          {"archived", c.archived},
          {"flexible", c.flexible},
          {"protected", c.is_protected},
          {"priority", c.priority}};
}

}  // namespace

bool category_in_budget(Db& db, const std::string& budget_id, const std::string& category_id) {
  return category_exists(db, budget_id, category_id);
}

Reply list_categories(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json groups = json::array();
  for (const auto& g : load_groups(ctx.db, budget)) {
    groups.push_back({{"id", g.id}, {"name", g.name}});
  }
  json categories = json::array();
  for (const auto& c : load_categories(ctx.db, budget)) categories.push_back(category_json(c));
  return Reply::of({{"categories", categories}, {"groups", groups}});
}

Reply add_category(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  // apply_fields takes a missing name to mean "no change", which would leave a new category
  // nameless, so its presence is checked here.
  if (!has(body, "name")) throw bad_request("Give the category a name.");
  Transaction tx(ctx.db);
  // Enough for any household; a bound keeps one budget's lists and month figures small.
  constexpr std::int64_t kMaxCategoriesPerBudget = 1000;
  // At 999 stored categories one more is let in; at 1,000 the call is refused.
  if (store::category_count(ctx.db, budget) >= kMaxCategoriesPerBudget) {
    throw conflict("A budget can hold at most 1,000 categories. Archive or remove some first.");
  }
  CategoryRecord c;
  apply_fields(ctx.db, budget, body, c);
  c.id = new_id("c");
  insert_category(ctx.db, budget, c);
  tx.commit();
  return Reply::of({{"id", c.id}});
}

Reply change_category(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  Transaction tx(ctx.db);
  auto c = find_category(ctx.db, budget, ctx.param("id"));
  if (!c) throw not_found("There is no such category.");
  // This can throw after some fields are already set. Only the local record has changed by then,
  // since the update comes after it.
  apply_fields(ctx.db, budget, body, *c);
  update_category(ctx.db, budget, *c);
  tx.commit();
  return Reply::ok();
}

Reply remove_category(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  Transaction tx(ctx.db);
  auto c = find_category(ctx.db, budget, ctx.param("id"));
  if (!c) throw not_found("There is no such category.");
  // Decides between archiving and deleting; the reply carries the answer, so the client knows
  // which of the two happened.
  bool archived = category_has_transactions(ctx.db, c->id);
  if (archived) {
    // Its transactions keep their category and so their history: it only leaves the choices.
    c->archived = true;
    update_category(ctx.db, budget, *c);
  } else {
    delete_category(ctx.db, budget, c->id);
  }
  tx.commit();
  return Reply::of({{"archived", archived}});
}

Reply add_group(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  GroupRecord group{new_id("g"), checked_name(required_text(body, "name"), "group")};
  Transaction tx(ctx.db);
  insert_group(ctx.db, budget, group);
  tx.commit();
  return Reply::of({{"id", group.id}});
}

Reply rename_group(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  std::string name = checked_name(required_text(body, "name"), "group");
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  if (!group_exists(ctx.db, budget, id)) throw not_found("There is no such group.");
  update_group_name(ctx.db, budget, id, name);
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
