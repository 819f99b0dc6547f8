// A budget's transactions: the filtered list, one with its history, adding by hand, changes,
// transfers and deleting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/router.h"
#include "store/ledger/transactions_store.h"

namespace tarvel {

// One Transaction as the client reads it.
json transaction_json(const store::TransactionRecord& tx);

// The longest texts a transaction keeps, in characters.
inline constexpr std::size_t kMaxPayee = 500;
inline constexpr std::size_t kMaxDescription = 500;
inline constexpr std::size_t kMaxMemo = 2000;

// How far apart two sides of a transfer may be dated.
inline constexpr int kTransferDays = 5;

// What happens when a person chooses a transaction's category: called inside the change's
// database transaction with the transaction as it was before; answers whether the service
// learned that payee (a rule). What it leaves in `after_commit` runs once the change is
// committed. Set by the AI at start-up; without it nothing is learned.
using CategoryChoiceHook =
    std::function<bool(Db& db, const std::string& budget_id, const store::TransactionRecord& before,
                       const std::optional<std::string>& category_id,
                       std::vector<std::function<void()>>& after_commit)>;
void set_category_choice_hook(CategoryChoiceHook hook);

Reply list_transactions(RequestContext& ctx);
Reply get_transaction(RequestContext& ctx);
Reply add_transaction(RequestContext& ctx);
Reply change_transaction(RequestContext& ctx);
Reply delete_transaction(RequestContext& ctx);

}  // namespace tarvel
