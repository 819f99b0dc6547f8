// A budget's accounts, with balances, counts and latest dates computed from its transactions.
#pragma once

#include "http/router.h"

namespace tarvel {

inline bool is_account_kind(const std::string& kind) {
  return kind == "current" || kind == "savings" || kind == "credit" || kind == "cash" ||
         kind == "loan";
}

// True when the account belongs to the budget.
bool account_in_budget(Db& db, const std::string& budget_id, const std::string& account_id);

Reply list_accounts(RequestContext& ctx);
Reply add_account(RequestContext& ctx);
Reply change_account(RequestContext& ctx);
Reply delete_account(RequestContext& ctx);

}  // namespace tarvel
