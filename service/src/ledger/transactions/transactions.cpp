/*
 * Answers the requests to list, read, add, change and delete a budget's transactions, leaving the
 * SQL to the store functions. Each write opens a Transaction, checks what the request refers to,
 * writes, and commits last. A category chosen by a person is passed to the category choice hook
 * inside that transaction; the hook can add work to after_commit, which runs once the commit is
 * done. A transaction added without a category gets a job queued instead.
 */
#include "ledger/transactions/transactions.h"

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "http/json_writer.h"
#include "http/written_answer.h"
#include "ledger/accounts.h"
#include "ledger/categories.h"
#include "ledger/planned.h"
#include "ledger/transactions/transaction_query.h"
#include "store/ai/jobs_store.h"

namespace tarvel {

namespace {

// The most transactions one page answers (the client asks for 200): with the longest texts
// allowed, a page stays within a few megabytes.
constexpr std::int64_t kMaxPageSize = 500;

json optional_json(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// Empty text yields the fallback. stoll reads as far as it can, so used is compared with the
// length to refuse text like 12abc; a failed parse sets used to 0, which is never the length of
// non-empty text.
std::int64_t paging_number(const std::string& text, std::int64_t fallback, const char* name) {
  if (text.empty()) return fallback;
  std::size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < 0) {
    throw bad_request(std::string("`") + name + "` must be a whole number of 0 or more.");
  }
  return value;
}

// Pairs a transaction with the opposite one in another account of the budget, closest in date
// within kTransferDays; alone when there is none.
void make_transfer(Db& db, const std::string& budget, const store::TransactionRecord& tx) {
  // Already a transfer: its id and partner stay.
  if (tx.transfer_id) return;
  auto partner = store::transfer_partner(db, budget, tx, kTransferDays);
  std::string transfer_id = new_id("x");
  // Set with or without a partner, so a lone transaction is still marked as a transfer. A partner
  // gets the same id, which is what joins the two sides.
  store::set_transfer(db, tx.id, transfer_id);
  if (partner) store::set_transfer(db, *partner, transfer_id);
}

// With exceptions off, text that isn't JSON parses to a discarded value, and data is answered as
// an empty object.
json change_json(const store::ChangeRecord& c) {
  json data = json::parse(c.data, nullptr, false);
  return {{"id", c.id},
          {"kind", c.kind},
          {"status", c.status},
          {"actor", c.actor},
          {"confidence", c.confidence ? json(*c.confidence) : json(nullptr)},
          {"at", c.at},
          {"target", c.target},
          {"target_id", c.target_id},
          {"data", data.is_discarded() ? json::object() : data}};
}

// One hook for the whole process, made on first use and empty until set_category_choice_hook is
// called, so callers test it before calling.
CategoryChoiceHook& category_choice_hook() {
  static CategoryChoiceHook hook;
  return hook;
}

}  // namespace

void set_category_choice_hook(CategoryChoiceHook hook) { category_choice_hook() = std::move(hook); }

// A field added here must also go into write_transaction, or the list and the single answer
// differ. A missing import_id is answered as empty text, the other missing values as null.
json transaction_json(const store::TransactionRecord& t) {
  return {{"id", t.id},
          {"account_id", t.account_id},
          {"date", t.date},
          {"amount", t.amount},
          {"payee", t.payee},
          {"description", t.description},
          {"memo", t.memo},
          {"category_id", optional_json(t.category_id)},
          {"cat_source", t.cat_source},
          {"cat_confidence", t.cat_confidence ? json(*t.cat_confidence) : json(nullptr)},
          {"review", t.review},
          {"planned_id", optional_json(t.planned_id)},
          {"planned_date", optional_json(t.planned_date)},
          {"transfer_id", optional_json(t.transfer_id)},
          {"source", t.source},
          {"import_id", t.import_id.value_or("")}};
}

namespace {

// The same members as transaction_json, written straight out (a page has hundreds), in the
// order its dump() writes them.
void write_transaction(JsonWriter& w, const store::TransactionRecord& t) {
  // The names must stay in alphabetical order, as the JSON library sorts an object's keys.
  w.begin_object()
      .member("account_id", t.account_id)
      .member("amount", t.amount)
      .member("cat_confidence", t.cat_confidence)
      .member("cat_source", t.cat_source)
      .member("category_id", t.category_id)
      .member("date", t.date)
      .member("description", t.description)
      .member("id", t.id)
      .member("import_id", t.import_id ? *t.import_id : std::string())
      .member("memo", t.memo)
      .member("payee", t.payee)
      .member("planned_date", t.planned_date)
      .member("planned_id", t.planned_id)
      .member("review", t.review)
      .member("source", t.source)
      .member("transfer_id", t.transfer_id)
      .end_object();
}

}  // namespace

Reply list_transactions(RequestContext& ctx) {
  TransactionFilters f{ctx.query("account"), ctx.query("category"), ctx.query("q"),
                       ctx.query("review"),  ctx.query("from"),     ctx.query("to"),
                       ctx.query("planned"), ctx.query("import")};
  // No limit means 200 rows; 5000 is lowered to 500 without an error.
  std::int64_t limit = std::min(paging_number(ctx.query("limit"), 200, "limit"), kMaxPageSize);
  std::int64_t offset = paging_number(ctx.query("offset"), 0, "offset");
  const std::string& budget = ctx.current_budget().id;
  store::TransactionFilter filter = transaction_filter(f);
  // The totals cover all that the filter matches, not just the page, and come first because the
  // page's clause is built from them.
  store::Totals totals = store::transaction_totals(ctx.db, budget, filter);
  WhereClause where = store::transaction_page_clause(budget, filter, totals);
  JsonWriter w;
  w.begin_object().member("sum", totals.sum).member("total", totals.count);
  w.key("transactions").begin_array();
  for (const auto& t : store::transaction_page(ctx.db, where, limit, offset)) {
    write_transaction(w, t);
  }
  w.end_array().end_object();
  return written_answer(w.take());
}

Reply get_transaction(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  auto tx = store::find_transaction(ctx.db, budget, ctx.param("id"));
  if (!tx) throw not_found("There is no such transaction.");
  json answer = {{"transaction", transaction_json(*tx)}};
  // A transfer marked without a partner has an id but no other side, and the answer then has no
  // transfer_pair.
  if (tx->transfer_id) {
    if (auto pair = store::other_transfer_side(ctx.db, budget, *tx->transfer_id, tx->id)) {
      answer["transfer_pair"] = {{"amount", pair->amount},
                                 {"account_id", pair->account_id},
                                 {"date", pair->date},
                                 {"id", pair->id}};
    }
  }
  json list = json::array();
  for (const auto& c : store::changes_of(ctx.db, budget, "transaction", tx->id)) {
    list.push_back(change_json(c));
  }
  answer["changes"] = std::move(list);
  return Reply::of(answer);
}

Reply add_transaction(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  json body = ctx.body();
  store::NewTransaction t;
  t.account_id = required_text(body, "account_id");
  t.date = required_date(body, "date");
  t.amount = required_pence(body, "amount");
  t.payee = optional_text(body, "payee", kMaxPayee).value_or("");
  t.memo = optional_text(body, "memo", kMaxMemo).value_or("");
  t.description = optional_text(body, "description", kMaxDescription).value_or("");
  // A category_id not sent and one sent as null both mean no category here.
  t.category_id = nullable_text(body, "category_id").value_or(std::nullopt);
  t.cat_source = t.category_id ? "user" : "";
  t.source = "manual";
  t.id = new_id("t");
  t.budget_id = budget;
  t.created_at = now_timestamp();

  Transaction tx(ctx.db);
  // These checks are made in the same transaction as the insert, and a refusal throws before the
  // commit.
  if (!store::account_in_budget(ctx.db, budget, t.account_id)) {
    throw bad_request("Choose one of this budget's accounts.");
  }
  if (t.category_id && !category_in_budget(ctx.db, budget, *t.category_id)) {
    throw bad_request("That category isn't in this budget.");
  }
  store::insert_transaction(ctx.db, t);
  match_new_transactions(ctx.db, budget, {t.id});
  std::vector<std::function<void()>> after_commit;
  if (t.category_id) {
    // A person's own choice teaches the AI as a change of category does.
    auto stored = store::find_transaction(ctx.db, budget, t.id);
    // The row already has its category, so a copy without it is built to show the hook a change
    // from none to the chosen one.
    store::TransactionRecord before = *stored;
    before.category_id.reset();
    before.cat_source = "";
    if (category_choice_hook()) {
      category_choice_hook()(ctx.db, budget, before, t.category_id, after_commit);
    }
  } else {
    // The AI looks at it off the request thread; the job exists exactly when it does.
    store::enqueue_new_transactions(ctx.db, budget, {t.id});
  }
  tx.commit();
  // Work the hook put off until the row is committed; a throw before this point skips it.
  for (auto& f : after_commit) f();
  return Reply::of({{"id", t.id}});
}

// Fields not sent are left alone. In an optional of an optional the outer one says whether the
// field was sent, and an empty inner one means it was sent as null.
Reply change_transaction(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  const std::string& id = ctx.param("id");
  json body = ctx.body();
  auto category = nullable_text(body, "category_id");
  auto memo = optional_text(body, "memo", kMaxMemo);
  auto planned = nullable_text(body, "planned_id");
  auto planned_date = nullable_text(body, "planned_date");
  if (planned_date && *planned_date && !is_date(**planned_date)) {
    throw bad_request("`planned_date` must be a date written YYYY-MM-DD.");
  }
  auto transfer = optional_bool(body, "transfer");

  bool learned = false;
  std::vector<std::function<void()>> after_commit;
  Transaction tx(ctx.db);
  // Read before any write, so the hook gets the old category and the transfer steps get the old
  // transfer id.
  auto stored = store::find_transaction(ctx.db, budget, id);
  if (!stored) throw not_found("There is no such transaction.");
  if (category) {
    if (*category && !category_in_budget(ctx.db, budget, **category)) {
      throw bad_request("That category isn't in this budget.");
    }
    store::set_user_category(ctx.db, id, *category);
    // Choosing the category the row already has still goes through set_user_category but teaches
    // nothing, so learned stays false. Clearing a category does count as a change.
    if (category_choice_hook() && *category != stored->category_id) {
      learned = category_choice_hook()(ctx.db, budget, *stored, *category, after_commit);
    }
  }
  if (memo) store::set_memo(ctx.db, id, *memo);
  if (planned) {
    if (*planned && !store::planned_in_budget(ctx.db, budget, **planned)) {
      throw bad_request("That planned item isn't in this budget's plan.");
    }
    // A payment that pays nothing has no due date; one that does defaults to its own date.
    std::optional<std::string> due;
    // A payment dated 2025-03-04 linked without a planned_date, or with a null one, is due
    // 2025-03-04; unlinking leaves due empty.
    if (*planned) due = planned_date && *planned_date ? **planned_date : stored->date;
    store::set_planned(ctx.db, id, *planned, due);
  } else if (planned_date) {
    store::set_planned_date_if_linked(ctx.db, id, *planned_date);
  }
  // Sending true for a row already in a transfer, or false for one in none, changes nothing.
  if (transfer) {
    if (*transfer) {
      make_transfer(ctx.db, budget, *stored);
    } else if (stored->transfer_id) {
      store::end_transfer(ctx.db, *stored->transfer_id);
    }
  }
  tx.commit();
  for (auto& f : after_commit) f();
  return Reply::of({{"learned", learned}});
}

Reply delete_transaction(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
  Transaction tx(ctx.db);
  auto stored = store::find_transaction(ctx.db, ctx.current_budget().id, id);
  if (!stored) throw not_found("There is no such transaction.");
  if (stored->source != "manual") {
    throw conflict("Only transactions added by hand can be deleted.");
  }
  // Releases the other side while the transfer id is still at hand, so it isn't left marked as
  // half of a deleted pair.
  if (stored->transfer_id) store::end_transfer(ctx.db, *stored->transfer_id);
  store::remove_transaction(ctx.db, id);
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
