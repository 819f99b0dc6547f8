/*
 * Lets a change's action stop with a conflict when its transaction has gone, while the return to
 * waiting after an undo quietly does nothing then.
 */
#include "ai/kind_helpers.h"

#include "http/http_error.h"
#include "store/ai/ai_store.h"

namespace tarvel::ai {

std::optional<std::string> text_or_null(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return std::nullopt;
  return j[key].get<std::string>();
}

store::TransactionRecord target_transaction(ChangeAction& a) {
  auto tx = store::find_transaction(a.db, a.change.budget_id, a.change.target_id);
  if (!tx) throw conflict(kTransactionGone);
  return *tx;
}

void return_to_waiting(Db& db, const std::string& budget_id, const std::string& transaction_id) {
  auto tx = store::find_transaction(db, budget_id, transaction_id);
  if (!tx || tx->category_id || tx->transfer_id) return;
  if (store::restore_withdrawn_proposal(db, budget_id, transaction_id)) return;
  // Reached only when no withdrawn proposal was restored; a mark already there is left as it is.
  if (tx->review.empty()) store::set_review_mark(db, transaction_id, store::kNeedsCategory);
}

}  // namespace tarvel::ai
