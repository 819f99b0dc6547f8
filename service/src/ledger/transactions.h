// A budget's transactions: the filtered list, one with its history, adding by hand, changes,
// transfers and deleting.
#pragma once

#include "http/router.h"

namespace tarvel {

// One Transaction from a row selected with kTransactionColumns.
json read_transaction(const Statement& row);

// How far apart two sides of a transfer may be dated.
inline constexpr int kTransferDays = 5;

Reply list_transactions(RequestContext& ctx);
Reply get_transaction(RequestContext& ctx);
Reply add_transaction(RequestContext& ctx);
Reply change_transaction(RequestContext& ctx);
Reply delete_transaction(RequestContext& ctx);

}  // namespace tarvel
