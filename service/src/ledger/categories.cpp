#include "ledger/categories.h"

#include "base/crypto.h"
#include "http/http_error.h"

namespace tarvel {

namespace {

std::string checked_name(const std::string& name, const char* what) {
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw bad_request(std::string("Give the ") + what + " a name.");
  }
  if (name.size() > 200) throw bad_request("That name is too long.");
  return name;
}

bool group_in_budget(Db& db, const std::string& budget_id, const std::string& group_id) {
  auto stmt = db.prepare("SELECT 1 FROM category_groups WHERE id = ? AND budget_id = ?");
  stmt.bind(1, group_id).bind(2, budget_id);
  return stmt.step();
}

// The six editable fields of a category, as sent; absent fields stay as they are.
struct CategoryFields {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> group_id;
  std::optional<std::string> kind;
  std::optional<bool> flexible;
  std::optional<bool> is_protected;
  std::optional<std::int64_t> priority;
};

CategoryFields read_fields(Db& db, const std::string& budget, const json& body) {
  CategoryFields f;
  f.name = optional_text(body, "name");
  if (f.name) checked_name(*f.name, "category");
  f.group_id = nullable_text(body, "group_id");
  if (f.group_id && *f.group_id && !group_in_budget(db, budget, **f.group_id)) {
    throw bad_request("That group isn't in this budget.");
  }
  f.kind = optional_text(body, "kind");
  if (f.kind && *f.kind != "expense" && *f.kind != "income") {
    throw bad_request("A category is for spending (expense) or income.");
  }
  f.flexible = optional_bool(body, "flexible");
  f.is_protected = optional_bool(body, "protected");
  if (f.flexible.value_or(false) && f.is_protected.value_or(false)) {
    throw bad_request("A category can't be both flexible and protected.");
  }
  f.priority = optional_integer(body, "priority");
  if (f.priority && (*f.priority < 0 || *f.priority > 1000)) {
    throw bad_request("The priority must be from 0 to 1000.");
  }
  return f;
}

}  // namespace

bool category_in_budget(Db& db, const std::string& budget_id, const std::string& category_id) {
  auto stmt = db.prepare("SELECT 1 FROM categories WHERE id = ? AND budget_id = ?");
  stmt.bind(1, category_id).bind(2, budget_id);
  return stmt.step();
}

Reply list_categories(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  auto groups = ctx.db.prepare(
      "SELECT id, name FROM category_groups WHERE budget_id = ? ORDER BY position, rowid");
  groups.bind(1, budget);
  json group_list = json::array();
  while (groups.step()) group_list.push_back({{"id", groups.text(0)}, {"name", groups.text(1)}});

  auto cats = ctx.db.prepare(
      "SELECT id, name, group_id, kind, archived, flexible, protected, priority FROM categories "
      "WHERE budget_id = ? ORDER BY position, rowid");
  cats.bind(1, budget);
  json list = json::array();
  while (cats.step()) {
    list.push_back({{"id", cats.text(0)},
                    {"name", cats.text(1)},
                    {"group_id", cats.is_null(2) ? json(nullptr) : json(cats.text(2))},
                    {"kind", cats.text(3)},
                    {"archived", cats.integer(4) != 0},
                    {"flexible", cats.integer(5) != 0},
                    {"protected", cats.integer(6) != 0},
                    {"priority", cats.integer(7)}});
  }
  return Reply::of({{"categories", list}, {"groups", group_list}});
}

Reply add_category(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  Transaction tx(ctx.db);
  CategoryFields f = read_fields(ctx.db, budget, body);
  if (!f.name) throw bad_request("Give the category a name.");
  std::string id = new_id("c");
  ctx.db
      .prepare(
          "INSERT INTO categories (id, budget_id, group_id, name, kind, flexible, protected, "
          "priority, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
          "(SELECT COALESCE(MAX(position), -1) + 1 FROM categories WHERE budget_id = ?))")
      .bind(1, id)
      .bind(2, budget)
      .bind(3, f.group_id.value_or(std::nullopt))
      .bind(4, *f.name)
      .bind(5, f.kind.value_or("expense"))
      .bind(6, f.flexible.value_or(false))
      .bind(7, f.is_protected.value_or(false))
      .bind(8, f.priority.value_or(100))
      .bind(9, budget)
      .run();
  tx.commit();
  return Reply::of({{"id", id}});
}

Reply change_category(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& id = ctx.param("id");
  json body = ctx.body();
  Transaction tx(ctx.db);
  if (!category_in_budget(ctx.db, budget, id)) throw not_found("There is no such category.");
  CategoryFields f = read_fields(ctx.db, budget, body);
  // Flexible and protected exclude each other also when only one of them is sent.
  auto current = ctx.db.prepare("SELECT flexible, protected FROM categories WHERE id = ?");
  current.bind(1, id);
  current.step();
  bool flexible = f.flexible.value_or(current.integer(0) != 0);
  bool is_protected = f.is_protected.value_or(current.integer(1) != 0);
  if (flexible && is_protected) {
    throw bad_request("A category can't be both flexible and protected.");
  }
  auto set = [&](const char* sql, const DbValue& value) {
    ctx.db.prepare(sql).bind(1, value).bind(2, id).run();
  };
  if (f.name) set("UPDATE categories SET name = ? WHERE id = ?", *f.name);
  if (f.group_id) {
    set("UPDATE categories SET group_id = ? WHERE id = ?",
        *f.group_id ? DbValue(**f.group_id) : DbValue(nullptr));
  }
  if (f.kind) set("UPDATE categories SET kind = ? WHERE id = ?", *f.kind);
  set("UPDATE categories SET flexible = ? WHERE id = ?", std::int64_t{flexible});
  set("UPDATE categories SET protected = ? WHERE id = ?", std::int64_t{is_protected});
  if (f.priority) set("UPDATE categories SET priority = ? WHERE id = ?", *f.priority);
  if (has(body, "archived")) {
    set("UPDATE categories SET archived = ? WHERE id = ?",
        std::int64_t{required_bool(body, "archived")});
  }
  tx.commit();
  return Reply::ok();
}

Reply remove_category(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  if (!category_in_budget(ctx.db, ctx.current_budget().id, id)) {
    throw not_found("There is no such category.");
  }
  auto used = ctx.db.prepare("SELECT 1 FROM transactions WHERE category_id = ? LIMIT 1");
  used.bind(1, id);
  bool archived = used.step();
  if (archived) {
    // Its transactions keep their history: the category is only taken out of choices.
    ctx.db.prepare("UPDATE categories SET archived = 1 WHERE id = ?").bind(1, id).run();
  } else {
    ctx.db.prepare("DELETE FROM categories WHERE id = ?").bind(1, id).run();
  }
  tx.commit();
  return Reply::of({{"archived", archived}});
}

Reply add_group(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  std::string name = checked_name(required_text(body, "name"), "group");
  std::string id = new_id("g");
  Transaction tx(ctx.db);
  ctx.db
      .prepare(
          "INSERT INTO category_groups (id, budget_id, name, position) VALUES (?, ?, ?, "
          "(SELECT COALESCE(MAX(position), -1) + 1 FROM category_groups WHERE budget_id = ?))")
      .bind(1, id)
      .bind(2, budget)
      .bind(3, name)
      .bind(4, budget)
      .run();
  tx.commit();
  return Reply::of({{"id", id}});
}

Reply rename_group(RequestContext& ctx) {
  json body = ctx.body();
  std::string name = checked_name(required_text(body, "name"), "group");
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  if (!group_in_budget(ctx.db, ctx.current_budget().id, id)) {
    throw not_found("There is no such group.");
  }
  ctx.db.prepare("UPDATE category_groups SET name = ? WHERE id = ?")
      .bind(1, name)
      .bind(2, id)
      .run();
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
