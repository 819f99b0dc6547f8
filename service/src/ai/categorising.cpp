/*
 * Gives uncategorised transactions a category by a budget's rules or by a model learned from its
 * history, and feeds people's own choices back into that model. The two steps each take a job
 * batch, ask the store which of its rows still lack a category, and write their results with
 * change records. Models live in process memory, one per budget: model_for builds one on first
 * need, and later choices adjust it. One lock guards the map of models and another guards each
 * model's contents. learn_from_choice delays the model update until after the commit and may also
 * offer or learn a rule.
 */
#include "ai/categorising.h"

#include <algorithm>
#include <map>

#include "ai/job_queue.h"
#include "ai/rules/rule_calls.h"
#include "ai/rules/rule_log.h"
#include "base/dates.h"
#include "store/ai/rules_store.h"
#include "store/change_log.h"
#include "store/people/budgets_store.h"

namespace tarvel::ai {

namespace {

using nlohmann::json;

// A date that does not parse gives 0, which is no real day of the month.
int day_of_month(const std::string& date) {
  auto d = parse_date(date);
  return d ? d->day : 0;
}

std::vector<CategoryInfo> category_infos(Db& db, const std::string& budget_id) {
  std::vector<CategoryInfo> out;
  for (auto& c : store::choosable_categories(db, budget_id)) {
    out.push_back({std::move(c.id), std::move(c.name), std::move(c.group), c.income});
  }
  return out;
}

// Compares position by position, so the same categories in another order count as different and
// are passed on to the categoriser again.
bool same_categories(const std::vector<CategoryInfo>& a, const std::vector<CategoryInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].group != b[i].group ||
        a[i].income != b[i].income) {
      return false;
    }
  }
  return true;
}

// The mutex covers the map alone. Shared pointers let a caller go on using a model after
// forget_models has dropped it from the map.
struct Models {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<BudgetModel>> by_budget;
};

Models& models() {
  static Models m;
  return m;
}

// Never builds: a null result means that nothing has asked model_for for this budget since the
// start or the last forget_models.
std::shared_ptr<BudgetModel> built_model(const std::string& budget_id) {
  std::lock_guard lock(models().mutex);
  auto found = models().by_budget.find(budget_id);
  return found == models().by_budget.end() ? nullptr : found->second;
}

RuleLearning& rules() {
  static RuleLearning r;
  return r;
}

// The text that names a transaction in summaries. It is empty when both fields are, and
// learn_from_choice then makes no rule.
std::string what(const TxText& t) { return t.payee.empty() ? t.description : t.payee; }

std::string category_name(const std::vector<CategoryInfo>& cats, const std::string& id) {
  for (const auto& c : cats) {
    if (c.id == id) return c.name;
  }
  return "a category";
}

}  // namespace

TxText text_of(const store::TextRow& row) {
  return TxText{row.payee, row.description, row.amount, day_of_month(row.date), row.account_id};
}

TxText text_of(const store::TransactionRecord& tx) {
  return TxText{tx.payee, tx.description, tx.amount, day_of_month(tx.date), tx.account_id};
}

// The first member copies the list and the second moves it away, so categories_ must be declared
// before categoriser_ in the class, since members are initialised in declaration order.
BudgetModel::BudgetModel(std::vector<CategoryInfo> categories)
    : categories_(categories), categoriser_(std::move(categories)) {}

Guess BudgetModel::guess(const TxText& tx) const {
  std::lock_guard lock(mutex_);
  return categoriser_.guess(tx);
}

// Each transaction counts once. If it taught Groceries and is now moved to Transport, the
// Groceries lesson is withdrawn first; otherwise both would weigh on later guesses. The text is
// kept in taught_ so that the lesson can be withdrawn exactly.
void BudgetModel::learn(const std::string& tx_id, const TxText& tx,
                        const std::string& category_id) {
  std::lock_guard lock(mutex_);
  forget_locked(tx_id);
  categoriser_.learn(tx, category_id);
  taught_[tx_id] = {tx, category_id};
}

void BudgetModel::unlearn(const std::string& tx_id) {
  std::lock_guard lock(mutex_);
  forget_locked(tx_id);
}

// The caller must already hold mutex_. The stored text is unlearned, not the current one, so an
// edited payee still removes what was really taught. An id that taught nothing is ignored.
void BudgetModel::forget_locked(const std::string& tx_id) {
  auto found = taught_.find(tx_id);
  if (found == taught_.end()) return;
  categoriser_.unlearn(found->second.text, found->second.category_id);
  taught_.erase(found);
}

// Keeps the comparison copy and the categoriser's own list in step, and leaves the categoriser
// alone when nothing changed.
void BudgetModel::refresh_categories(std::vector<CategoryInfo> categories) {
  std::lock_guard lock(mutex_);
  if (same_categories(categories_, categories)) return;
  categories_ = categories;
  categoriser_.set_categories(std::move(categories));
}

bool BudgetModel::has_categories() const {
  std::lock_guard lock(mutex_);
  return !categories_.empty();
}

// Categories are read on every call, so a renamed or added one reaches a model that already
// exists. Only a budget without a model pays for replaying its categorised history.
std::shared_ptr<BudgetModel> model_for(Db& db, const std::string& budget_id) {
  std::vector<CategoryInfo> categories = category_infos(db, budget_id);
  if (auto model = built_model(budget_id)) {
    model->refresh_categories(std::move(categories));
    return model;
  }
  auto model = std::make_shared<BudgetModel>(std::move(categories));
  for (const auto& row : store::categorised_history(db, budget_id)) {
    model->learn(row.text.id, text_of(row.text), row.category_id);
  }
  // The history was replayed without this lock, so another thread may have stored a model
  // meanwhile. In that case emplace keeps the earlier one, and returning it->second gives every
  // caller the shared model instead of its own duplicate.
  std::lock_guard lock(models().mutex);
  auto [it, added] = models().by_budget.emplace(budget_id, model);
  return it->second;
}

// Does nothing when no model is built, because model_for will learn from the stored history when
// one is first needed.
void learn_choice(const std::string& budget_id, const std::string& tx_id, const TxText& tx,
                  const std::string& category_id) {
  if (auto model = built_model(budget_id)) model->learn(tx_id, tx, category_id);
}

void unlearn_choice(const std::string& budget_id, const std::string& tx_id) {
  if (auto model = built_model(budget_id)) model->unlearn(tx_id);
}

void forget_models() {
  std::lock_guard lock(models().mutex);
  models().by_budget.clear();
}

// Needs both a running worker and at least one category to choose from.
bool ai_available(Db& db, const std::string& budget_id) {
  return worker_running() && !store::choosable_categories(db, budget_id).empty();
}

void set_rule_learning(RuleLearning learning) { rules() = std::move(learning); }
const RuleLearning& rule_learning() { return rules(); }

// Matches each row against the budget's rules and collects the changes, which are applied together
// at the end. Rows without a usable match are left untouched.
void rules_step(JobBatch& batch) {
  auto rows =
      store::uncategorised_among(batch.db, batch.budget_id, batch.transaction_ids, "categorise");
  if (rows.empty()) return;
  const RuleSet rules = budget_rule_set(batch.db, batch.budget_id);
  if (rules.rules().empty()) return;
  const auto names = category_names(batch.db, batch.budget_id);
  std::vector<ChangeRecord> changes;
  for (const auto& row : rows) {
    const Rule* winner = rules.match({row.payee, row.description, row.account_id, row.amount});
    // Only the winning rule is considered: if it sets no category, no other rule is tried for this
    // row.
    if (winner == nullptr || !winner->category_id) continue;
    auto name = names.find(*winner->category_id);
    // A new transaction has no category fields yet: undoing the rule leaves it for a person.
    changes.push_back(rule_change(batch.budget_id, *winner,
                                  {row.id, row.payee, row.description, {}},
                                  name == names.end() ? "a category" : name->second, false));
  }
  apply_rule_changes(batch.db, changes);
}

// Each row ends in one of three ways: categorised, proposed for review, or marked as needing a
// person when there is no guess. With a threshold of 0.8 and ai_auto on, a confidence of 0.8 or
// 0.9 is applied and 0.7 is only proposed; with ai_auto off, every guess is a proposal.
void categorise_step(JobBatch& batch) {
  Db& db = batch.db;
  auto rows = store::uncategorised_among(db, batch.budget_id, batch.transaction_ids, "categorise");
  if (rows.empty()) return;
  auto budget = store::budget_by_id(db, batch.budget_id);
  if (!budget) return;
  const bool may_act = budget->settings.ai_auto;
  const double threshold = budget->settings.ai_threshold;
  std::vector<CategoryInfo> categories = category_infos(db, batch.budget_id);
  std::shared_ptr<BudgetModel> model = model_for(db, batch.budget_id);

  std::vector<std::pair<std::string, store::CategoryFields>> fields;
  std::vector<ChangeRecord> changes;
  fields.reserve(rows.size());
  // These rows have no category yet, so one set of empty fields serves as the earlier state in
  // every record.
  const json before = store::category_fields_json({});
  for (const auto& row : rows) {
    TxText text = text_of(row);
    Guess guess = model->guess(text);
    store::CategoryFields set;
    if (guess.category_id.empty()) {
      // Nothing to go on: a person chooses, and the AI learns from it.
      set.review = store::kNeedsCategory;
      // No change record is made here, so fields can hold more entries than changes.
      fields.emplace_back(row.id, set);
      continue;
    }
    const bool sure = may_act && guess.confidence >= threshold;
    std::string name = category_name(categories, guess.category_id);
    ChangeRecord change;
    change.budget_id = batch.budget_id;
    change.kind = "categorise";
    change.status = sure ? "applied" : "proposed";
    change.actor = "ai";
    change.confidence = guess.confidence;
    change.target = "transaction";
    change.target_id = row.id;
    if (sure) {
      set.category_id = guess.category_id;
      set.cat_source = "ai";
      set.cat_confidence = guess.confidence;
    } else {
      // A proposal puts only the review mark on the transaction. The guessed category goes into
      // the record's "after" part, where the empty review shows the mark cleared.
      set.review = "categorise";
    }
    change.data = {{"summary", sure ? "Put " + what(text) + " in " + name
                                    : "Put " + what(text) + " in " + name + "?"},
                   {"before", before},
                   {"after", sure ? store::category_fields_json(set)
                                  : json{{"category_id", guess.category_id},
                                         {"cat_source", "ai"},
                                         {"cat_confidence", guess.confidence},
                                         {"review", ""}}}};
    if (!guess.reason.empty()) change.data["reason"] = guess.reason;
    fields.emplace_back(row.id, set);
    changes.push_back(std::move(change));
  }
  store::set_category_fields_many(db, fields);
  record_changes(db, changes);
}

// Returns true only when a rule was really learned. False also covers an unchanged category, a
// cleared one and a rule that was merely offered, though the model may still be updated in the
// last two cases.
bool learn_from_choice(Db& db, const std::string& budget_id, const store::TransactionRecord& before,
                       const std::optional<std::string>& category_id,
                       std::vector<std::function<void()>>& after_commit) {
  if (before.category_id == category_id) return false;
  TxText text = text_of(before);
  // The model forgets what the transaction taught it before and learns the new choice.
  after_commit.emplace_back([budget_id, id = before.id, text, category_id] {
    // Runs once the caller has committed, so a choice that is rolled back never teaches the model.
    // The captures are copies because the arguments may be gone by then.
    if (category_id) {
      learn_choice(budget_id, id, text, *category_id);
    } else {
      unlearn_choice(budget_id, id);
    }
  });

  // A rule is considered in two cases: the person replaced a category the AI had set, or filled in
  // one it could not guess. Changing a category from any other source teaches the model alone.
  bool ai_chose = before.cat_source == "ai" && before.category_id;
  bool needed_one = !before.category_id && before.review == store::kNeedsCategory;
  if (!category_id || !(ai_chose || needed_one) || what(text).empty()) return false;
  const RuleLearning& learning = rule_learning();
  if (!learning.learn_rule) return false;
  auto categories = category_infos(db, budget_id);
  const std::string shown = what(text) + " goes in " + category_name(categories, *category_id);
  ChangeRecord change;
  change.budget_id = budget_id;
  change.kind = "rule_learned";
  change.status = "proposed";
  change.actor = "ai";
  change.target = "rule";
  change.data = {{"transaction_id", before.id},
                 {"category_id", *category_id},
                 {"payee", before.payee},
                 {"description", before.description}};
  if (needed_one) {
    // One choice for a payee the AI knew nothing of is not yet a habit: the model learns it,
    // and the rule is only offered.
    change.data["summary"] = "Learn a rule: " + shown + "?";
    change.data["reason"] = "You chose a category the AI couldn't.";
    // No target_id is set, since the offered rule does not exist yet.
    record_change(db, change);
    return false;
  }
  auto rule_id = learning.learn_rule(db, budget_id, before, *category_id);
  // Without a rule id nothing is logged, so the record never claims a rule that was not made.
  if (!rule_id) return false;
  change.target_id = *rule_id;
  change.data["summary"] = "Learned a rule: " + shown;
  change.data["reason"] = "You changed the category the AI chose.";
  change.data["rule_id"] = *rule_id;
  record_change(db, change);
  return true;
}

}  // namespace tarvel::ai
