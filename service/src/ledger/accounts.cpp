/*
 * Answers the calls that list, add, change and delete a budget's accounts. Adding and changing
 * check the body's fields first, then open a transaction, check the account limit or that the
 * account is in the budget, write and commit. Deleting has no fields to check and goes straight to
 * its transaction. A refusal is thrown as an HTTP error before the store is asked to write
 * anything.
 */
#include "ledger/accounts.h"

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"

namespace tarvel {

namespace {

// Refuses a name that is empty or all white space, but returns an accepted one as it came, outer
// spaces included.
std::string checked_name(const std::string& name) {
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw bad_request("Give the account a name.");
  }
  if (utf8_length(name) > kMaxAccountName) throw bad_request("That name is too long.");
  return name;
}

std::string checked_kind(const std::string& kind) {
  if (!is_account_kind(kind)) {
    throw bad_request("Choose the account's type: current, savings, credit, cash or loan.");
  }
  return kind;
}

// An empty balance box arrives as null: no balance given.
json without_null_balance(json body) {
  // The order of the tests matters: looking up a key by name throws on JSON that isn't an object,
  // and on an object without the key it would add one.
  if (body.is_object() && body.contains("opening_pence") && body["opening_pence"].is_null())
    body.erase("opening_pence");
  return body;
}

json account_json(const store::AccountRow& a) {
  json out = {{"id", a.id},
              {"name", a.name},
              {"kind", a.kind},
              {"bank", a.bank},
              {"opening_pence", a.opening_pence},
              {"opening_date", a.opening_date},
              {"opening_known", a.opening_known},
              {"archived", a.archived},
              {"count", a.count},
              {"balance", a.balance}};
  // Left out altogether, rather than sent as null, when the account has no latest date.
  if (a.last_date) out["last_date"] = *a.last_date;
  return out;
}

}  // namespace

Reply list_accounts(RequestContext& ctx) {
  json accounts = json::array();
  for (const auto& a : store::accounts_of(ctx.db, ctx.current_budget().id)) {
    accounts.push_back(account_json(a));
  }
  return Reply::of({{"accounts", accounts}});
}

Reply add_account(RequestContext& ctx) {
  json body = without_null_balance(ctx.body());
  store::NewAccount account;
  account.name = checked_name(required_text(body, "name"));
  account.kind = checked_kind(optional_text(body, "kind").value_or("current"));
  account.bank = optional_text(body, "bank", kMaxBankName).value_or("");
  // A negative opening balance is an overdraft or a card balance owed. None given is not a
  // balance of £0.00: the account's first statement says what it is.
  auto opening = optional_pence(body, "opening_pence");
  // A body without a balance stores 0 with opening_known false; a typed 0 stores the same 0 with
  // opening_known true. The flag is what tells the two apart.
  account.opening_pence = opening.value_or(0);
  account.opening_known = opening.has_value();
  account.opening_date = optional_date(body, "opening_date").value_or(format_date(today()));
  account.id = new_id("a");
  account.budget_id = ctx.current_budget().id;
  account.created_at = now_timestamp();
  Transaction tx(ctx.db);
  // Counted inside the transaction that inserts: with 199 accounts the new one becomes the 200th,
  // with 200 it is refused.
  if (store::account_count(ctx.db, account.budget_id) >= kMaxAccountsPerBudget) {
    throw conflict("A budget can hold at most " + std::to_string(kMaxAccountsPerBudget) +
                   " accounts, archived ones included. Delete one you no longer need first.");
  }
  store::insert_account(ctx.db, account);
  tx.commit();
  return Reply::of({{"id", account.id}});
}

Reply change_account(RequestContext& ctx) {
  json body = without_null_balance(ctx.body());
  store::AccountChange change;
  change.name = optional_text(body, "name");
  // Called for its throw; the name is already in the change, so the returned copy isn't needed.
  if (change.name) checked_name(*change.name);
  change.kind = optional_text(body, "kind");
  if (change.kind) checked_kind(*change.kind);
  change.bank = optional_text(body, "bank", kMaxBankName);
  change.opening_pence = optional_pence(body, "opening_pence");
  change.opening_date = optional_date(body, "opening_date");
  change.archived = optional_bool(body, "archived");

  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  // The update below is given the account's id without a budget, so this check is what ties the id
  // to the budget in the address.
  if (!store::account_in_budget(ctx.db, ctx.current_budget().id, id)) {
    throw not_found("There is no such account.");
  }
  store::update_account(ctx.db, id, change);
  tx.commit();
  return Reply::ok();
}

Reply delete_account(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  if (!store::account_in_budget(ctx.db, ctx.current_budget().id, id)) {
    throw not_found("There is no such account.");
  }
  // Comes after the budget check, so an id from another budget gets the 404 and doesn't reveal
  // whether that account has transactions.
  if (store::account_has_transactions(ctx.db, id)) {
    throw conflict("This account has transactions, so it can't be deleted. Archive it instead.");
  }
  store::remove_account(ctx.db, id);
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
