#pragma once

// The categorising model of one budget: it guesses a transaction's category from its payee,
// description, amount and day of the month, learning from the choices made in the budget one
// at a time. For payees the budget has never seen it falls back on built-in knowledge of UK
// merchants and spending words, matched to the budget's own categories by their names.
// Plain values only: the caller loads the history and stores nothing for it.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::ai {

struct TxText {
  // A constructor rather than an aggregate, so that texts written without the account (tests,
  // tools) need not name it.
  TxText(std::string payee_ = {}, std::string description_ = {}, std::int64_t amount_ = 0,
         int day_ = 0, std::string account_ = {})
      : payee(std::move(payee_)),
        description(std::move(description_)),
        amount(amount_),
        day(day_),
        account(std::move(account_)) {}

  std::string payee, description;
  std::int64_t amount = 0;  // pence, money out negative
  int day = 0;              // day of the month, 0 when unknown
  std::string account;      // the account's id, empty when unknown
};

struct CategoryInfo {
  std::string id, name, group;
  bool income = false;
};

struct Guess {
  std::string category_id;  // empty: nothing to go on
  double confidence = 0;    // calibrated: of guesses made at 0.9, about nine in ten are right
  std::string reason;       // short words for people, e.g. "Seen 12 times as Groceries"
};

// guess() only reads, so guesses may run side by side; learn(), unlearn() and
// set_categories() need the model to themselves.
class Categoriser {
 public:
  explicit Categoriser(std::vector<CategoryInfo> categories);
  ~Categoriser();
  Categoriser(Categoriser&&) noexcept;
  Categoriser& operator=(Categoriser&&) noexcept;

  void set_categories(std::vector<CategoryInfo> categories);
  void learn(const TxText& tx, const std::string& category_id);    // incremental, cheap
  void unlearn(const TxText& tx, const std::string& category_id);  // a choice taken back
  Guess guess(const TxText& tx) const;

 private:
  struct Model;
  std::unique_ptr<Model> m_;
};

}  // namespace tarvel::ai
