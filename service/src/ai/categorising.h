// Putting transactions into categories: the model of each budget kept in memory, the job's
// categorising step, and learning from the categories people choose.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai/model/categoriser.h"
#include "store/ai/ai_store.h"
#include "store/db.h"
#include "store/ledger/transactions_store.h"

namespace tarvel::ai {

struct JobBatch;

TxText text_of(const store::TextRow& row);
TxText text_of(const store::TransactionRecord& tx);

// One budget's model. Thread-safe: guesses, learning and category updates take its lock. It
// remembers which transaction taught it what, so that it only forgets what it learned, from
// the same text, and learns each transaction once.
class BudgetModel {
 public:
  explicit BudgetModel(std::vector<CategoryInfo> categories);
  Guess guess(const TxText& tx) const;
  // Learns the transaction's category (forgetting what it taught before, if anything).
  void learn(const std::string& tx_id, const TxText& tx, const std::string& category_id);
  // Forgets what the transaction taught, if it taught anything.
  void unlearn(const std::string& tx_id);
  // Takes the budget's categories as they are now, when they changed.
  void refresh_categories(std::vector<CategoryInfo> categories);
  bool has_categories() const;

 private:
  void forget_locked(const std::string& tx_id);

  mutable std::mutex mutex_;
  std::vector<CategoryInfo> categories_;
  Categoriser categoriser_;
  struct Taught {
    TxText text;
    std::string category_id;
  };
  std::map<std::string, Taught> taught_;  // by transaction id
};

// The budget's model, built on first use from its categorised history (and its categories
// brought up to date). Call with the writer's turn held, so that no choice is learned twice.
std::shared_ptr<BudgetModel> model_for(Db& db, const std::string& budget_id);
// A person's choice taught to (or taken back from) the budget's model; nothing when the model
// is not built yet, since it will read the choice from the history when it is.
void learn_choice(const std::string& budget_id, const std::string& tx_id, const TxText& tx,
                  const std::string& category_id);
void unlearn_choice(const std::string& budget_id, const std::string& tx_id);
// Drops every model (tests, and a budget's history changed under it).
void forget_models();

// Whether the AI categorises this budget's transactions: the job worker runs and the budget
// has categories to choose from.
bool ai_available(Db& db, const std::string& budget_id);

// The rules engine's part in learning, supplied when it is linked in.
struct RuleLearning {
  // Makes (or updates) a learned rule putting this payee in the category; answers its id.
  std::function<std::optional<std::string>(Db&, const std::string& budget_id,
                                           const store::TransactionRecord& tx,
                                           const std::string& category_id)>
      learn_rule;
  // Deletes a learned rule (a person turned the learning down).
  std::function<void(Db&, const std::string& budget_id, const std::string& rule_id)>
      delete_learned_rule;
};
void set_rule_learning(RuleLearning learning);
const RuleLearning& rule_learning();

// The job's first step: each transaction of the batch that has no category yet goes in the
// category of the budget's winning rule, if any (rules always win over the model); each is
// logged as the rule's `categorise` change, so it can be undone in the AI log, and the rules
// count their hits.
void rules_step(JobBatch& batch);

// The job step: each transaction of the batch that has no category yet and no earlier
// categorise change gets the model's guess: applied at or above the budget's threshold when
// the AI may act itself, proposed below it, and marked as needing a category when the model
// has nothing to go on.
void categorise_step(JobBatch& batch);

// A person chose a transaction's category (PATCH): the model learns it. When the AI had chosen
// the category before, a rule is learned for the payee as shown, with a rule_learned change
// waiting for the person to keep or turn down; when the transaction needed one, the rule is only
// offered (a rule_learned proposal with no rule until it is approved). Call inside the change's
// transaction, with the transaction as it was before; answers whether a rule was learned.
// Learning of the model waits for the commit (the caller runs `after_commit`).
bool learn_from_choice(Db& db, const std::string& budget_id, const store::TransactionRecord& before,
                       const std::optional<std::string>& category_id,
                       std::vector<std::function<void()>>& after_commit);

}  // namespace tarvel::ai
