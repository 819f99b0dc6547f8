// Small pieces the change kinds' actions share.
#pragma once

#include <optional>
#include <string>

#include "ai/change_kinds.h"
#include "store/ledger/transactions_store.h"

namespace tarvel::ai {

// A text field of a JSON object, or nothing when it is absent or not a text.
std::optional<std::string> text_or_null(const json& j, const char* key);

// Why a change about a transaction can no longer be acted on: the transaction has gone.
inline constexpr const char* kTransactionGone =
    "The transaction this change is about is no longer in the budget.";

// The transaction a change is about; 409 when it has gone since.
store::TransactionRecord target_transaction(ChangeAction& a);

// After an undo took a transaction's category away: it goes back to where it was before,
// a proposal withdrawn when it was settled waiting in Review again, else "Need a category".
void return_to_waiting(Db& db, const std::string& budget_id, const std::string& transaction_id);

}  // namespace tarvel::ai
