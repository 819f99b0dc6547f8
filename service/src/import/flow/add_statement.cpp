#include "import/flow/add_statement.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "base/crypto.h"
#include "import/duplicates.h"
#include "import/flow/account_start_step.h"
#include "import/flow/import_json.h"
#include "import/formats/text.h"
#include "ledger/planned.h"
#include "store/ai/ai_store.h"
#include "store/ai/jobs_store.h"
#include "store/change_log.h"

namespace tarvel::import {

namespace {

std::string short_text(const StatementRow& row) {
  std::string what = row.payee.empty() ? row.description : row.payee;
  return what.size() > 60 ? what.substr(0, 60) + "…" : what;
}

void propose_duplicate(Db& db, const ImportRecord& record, const StatementRow& r,
                       const std::string& added_id, const std::string& other) {
  ChangeRecord change;
  change.budget_id = record.budget_id;
  change.kind = "duplicate";
  change.status = "proposed";
  change.actor = "import";
  change.target = "transaction";
  change.target_id = added_id;
  change.data = {
      {"summary", "Possible duplicate: " + short_text(r) + " " + pounds(r.amount) + " on " +
                      short_date(r.date) + " looks like a transaction already in the budget."},
      {"reason", "Same amount, a date up to 3 days apart and similar text."},
      {"other", other},
      {"import_id", record.id}};
  record_change(db, change);
  // The new copy shows that it waits in Review until a person decides.
  store::set_review_mark(db, change.target_id, "duplicate");
}

// The account's balance against the statement's closing one; a difference goes to Review.
json compare_balance(Db& db, const ImportRecord& record, const Statement& st) {
  std::int64_t ours = account_balance_on(db, record.account_id, st.closing_date);
  std::int64_t difference = *st.closing - ours;
  if (difference != 0) {
    ChangeRecord change;
    change.budget_id = record.budget_id;
    change.kind = "verify";
    change.status = "proposed";
    change.actor = "import";
    change.target = "account";
    change.target_id = record.account_id;
    change.data = {
        {"summary", "The statement says the balance on " + short_date(st.closing_date) + " was " +
                        pounds(*st.closing) + "; Tarvel Budget says " + pounds(ours) + "."},
        {"reason", pounds(difference) + " is unaccounted for: a transaction may be missing or "
                                        "the opening balance may be wrong."},
        {"difference", difference},
        {"date", st.closing_date},
        {"import_id", record.id}};
    record_change(db, change);
  }
  return {{"ok", difference == 0},
          {"statement", *st.closing},
          {"date", st.closing_date},
          {"ours", ours},
          {"difference", difference}};
}

}  // namespace

namespace {

// The rows stored by one database transaction while a statement is added; between two batches
// the other writes waiting in line go first.
constexpr std::size_t kAddBatchRows = 2000;

std::mutex& adding_mutex() {
  static std::mutex m;
  return m;
}

std::multiset<std::string>& adding_ids() {
  static std::multiset<std::string> ids;
  return ids;
}

// 12345 as "12,345". Built a character at a time: GCC 12's -O3 sees a false overlap in
// std::string::insert.
std::string count_text(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Everything but the rows themselves, once they are all in: what was found already there, the
// plan's matches, the AI's job, near misses, the account's start and balance. Marks the record
// done.
void finish_adding(Db& db, ImportRecord& record, const Statement& st, const CheckResult& check,
                   const DuplicateResult& dup, const std::vector<StoredTransaction>& adding,
                   const std::map<std::size_t, std::string>& id_of_row,
                   const std::optional<std::string>& earliest_added, const AccountStart& start) {
  const std::string& budget = record.budget_id;
  const auto [from, to] = date_span(st);
  // What was already there stays as long as this import is added, whoever added it.
  record_relied_on(db, record.id, dup.matched);
  // Payments the plan expects are linked to it as they arrive, in this same transaction, so
  // that undoing the import takes their matches away with them.
  std::vector<std::string> added_ids;
  for (const auto& t : adding) added_ids.push_back(t.id);
  match_new_transactions(db, budget, added_ids);
  // The AI categorises them off the request thread, as one job queued with them.
  store::enqueue_new_transactions(db, budget, added_ids);
  for (const auto& [row, other] : dup.possible) {
    propose_duplicate(db, record, st.rows[row], id_of_row.at(row), other);
  }
  json stats = {
      {"rows", st.rows.size()},
      {"added", adding.size()},
      {"duplicates", dup.duplicates},
      {"possible", dup.possible.size()},
      {"from", from},
      {"to", to},
      {"check", {{"ok", check.ok}, {"checked", check.checked}, {"message", check.message}}}};
  if (auto change = settle_account_start(db, record.account_id, start, st, earliest_added)) {
    stats["started_account"] = change->after.opening_date;
    stats["previous_start"] = {{"opening_pence", change->before.opening_pence},
                               {"opening_date", change->before.opening_date},
                               {"known", change->before.known},
                               {"moved_date", change->after.opening_date}};
  }
  if (st.closing) {
    stats["account"] = compare_balance(db, record, st);
    // A closing balance alone (an OFX's ledger balance) checks the rows through the account.
    if (!check.checked) {
      bool ok = stats["account"]["ok"];
      stats["check"] = {{"ok", ok},
                        {"checked", true},
                        {"message", ok ? "The rows bring the account to the statement's closing "
                                         "balance."
                                       : "The rows don't bring the account to the statement's "
                                         "closing balance."}};
    }
  }
  record.stats = stats;
  record.statement = statement_json(st);
  record.detail = json::object();
  record.status = "done";
  record.message = "";
  save_import(db, record);
}

// Whether the record was left in the middle of adding its rows.
bool half_added(const ImportRecord& record) {
  return record.detail.is_object() && record.detail.value("adding", false);
}

// Takes away the rows of an add that did not finish (in this process, or before a restart) and
// puts the record back as it was before (or, after a restart, as still to be read).
void remove_unfinished(Db& db, ImportRecord& record, const ImportRecord& before) {
  Transaction tx(db);
  remove_import_transactions(db, record.budget_id, record.id);
  record.status = before.status;
  record.message = before.message;
  record.stats = before.stats;
  record.detail = half_added(before) ? json::object() : before.detail;
  save_import(db, record);
  tx.commit();
}

ImportRecord still_to_read(ImportRecord record) {
  record.status = "reading";
  record.message = "";
  record.detail = json::object();
  return record;
}

}  // namespace

void remove_unfinished_adds(Db& db) {
  for (auto& record : unfinished_adds(db)) remove_unfinished(db, record, still_to_read(record));
}

BeingAdded::BeingAdded(std::string import_id) : id_(std::move(import_id)) {
  std::lock_guard lock(adding_mutex());
  adding_ids().insert(id_);
}

BeingAdded::~BeingAdded() {
  std::lock_guard lock(adding_mutex());
  adding_ids().erase(adding_ids().find(id_));
}

bool being_added(const std::string& import_id) {
  std::lock_guard lock(adding_mutex());
  return adding_ids().count(import_id) > 0;
}

void add_statement(Db& db, ImportRecord& record, const Statement& st, const CheckResult& check,
                   const GiveWay& give_way) {
  const std::string& budget = record.budget_id;
  BeingAdded marked(record.id);
  // Rows left by an add that a stop cut short go first.
  if (half_added(record)) remove_unfinished(db, record, still_to_read(record));
  const ImportRecord before = record;
  std::optional<AccountStart> start;
  DuplicateResult dup;
  std::vector<StoredTransaction> adding;
  std::map<std::size_t, std::string> id_of_row;
  std::optional<std::string> earliest_added;
  {
    Transaction tx(db);
    start = account_start(db, budget, record.account_id);
    if (!start) throw refused("The account of this import has been deleted.");
    // Rows need not be in date order: duplicates are looked for over every date the file holds.
    const auto [from, to] = date_span(st);
    std::vector<KnownTransaction> known;
    for (auto& t : account_transactions(db, record.account_id, add_days(from, -kNearMissDays),
                                        add_days(to, kNearMissDays))) {
      known.push_back({t.id, t.date, t.amount, t.payee, t.description, t.bank_id});
    }
    dup = find_duplicates(st.rows, known);
    for (std::size_t i : dup.add) {
      const auto& r = st.rows[i];
      adding.push_back({new_id("t"), r.date, r.amount, r.payee, r.description, r.bank_id});
      id_of_row[i] = adding.back().id;
      if (!earliest_added || r.date < *earliest_added) earliest_added = r.date;
    }
    tx.commit();
  }
  try {
    // A large statement goes in a batch at a time. Until the last step the import stays
    // "reading", so nothing treats it as added, and if anything fails its rows go again: a
    // statement is added whole or not at all.
    for (std::size_t at = 0; at < adding.size() || at == 0; at += kAddBatchRows) {
      const std::size_t end = std::min(adding.size(), at + kAddBatchRows);
      if (end == adding.size()) {
        // The last batch lands with everything else in one transaction.
        Transaction tx(db);
        if (!account_start(db, budget, record.account_id)) {
          throw refused("The account of this import has been deleted.");
        }
        insert_imported_transactions(
            db, budget, record.account_id, record.id,
            {adding.begin() + static_cast<std::ptrdiff_t>(at), adding.end()});
        finish_adding(db, record, st, check, dup, adding, id_of_row, earliest_added, *start);
        tx.commit();
        break;
      }
      {
        Transaction tx(db);
        if (!account_start(db, budget, record.account_id)) {
          throw refused("The account of this import has been deleted.");
        }
        insert_imported_transactions(db, budget, record.account_id, record.id,
                                     {adding.begin() + static_cast<std::ptrdiff_t>(at),
                                      adding.begin() + static_cast<std::ptrdiff_t>(end)});
        record.status = "reading";
        record.detail = {{"adding", true}};
        record.message =
            "Adding the rows: " + count_text(end) + " of " + count_text(adding.size()) + "…";
        save_import(db, record);
        tx.commit();
      }
      if (give_way) give_way();
    }
  } catch (...) {
    try {
      if (half_added(record)) remove_unfinished(db, record, before);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): removed at next start
    }
    throw;
  }
}

}  // namespace tarvel::import
