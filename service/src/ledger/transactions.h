// A budget's transactions: the filtered list, one with its history, adding by hand, changes,
// transfers and deleting.
#pragma once

#include "http/router.h"
#include "store/transactions_store.h"

namespace tarvel {

// One Transaction as the client reads it.
json transaction_json(const store::TransactionRecord& tx);

// The longest texts a transaction keeps, in characters.
inline constexpr std::size_t kMaxPayee = 500;
inline constexpr std::size_t kMaxDescription = 500;
inline constexpr std::size_t kMaxMemo = 2000;

// How far apart two sides of a transfer may be dated.
inline constexpr int kTransferDays = 5;

Reply list_transactions(RequestContext& ctx);
Reply get_transaction(RequestContext& ctx);
Reply add_transaction(RequestContext& ctx);
Reply change_transaction(RequestContext& ctx);
Reply delete_transaction(RequestContext& ctx);

}  // namespace tarvel
