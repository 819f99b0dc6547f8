// A budget's accounts, with balances, counts and latest dates computed from its transactions.
#pragma once

#include "http/router.h"
#include "store/ledger/accounts_store.h"

namespace tarvel {

inline bool is_account_kind(const std::string& kind) {
  return kind == "current" || kind == "savings" || kind == "credit" || kind == "cash" ||
         kind == "loan";
}

// A budget holds at most this many accounts, archived ones included.
inline constexpr std::int64_t kMaxAccountsPerBudget = 200;
inline constexpr std::size_t kMaxAccountName = 200;
inline constexpr std::size_t kMaxBankName = 100;

// True when the account belongs to the budget.
using store::account_in_budget;

Reply list_accounts(RequestContext& ctx);
Reply add_account(RequestContext& ctx);
Reply change_account(RequestContext& ctx);
Reply delete_account(RequestContext& ctx);

}  // namespace tarvel
