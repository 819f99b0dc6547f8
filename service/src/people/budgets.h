// People and budgets: who is signed in, households, a budget's state, terms, set-up,
// settings and members.
#pragma once

#include <string>

#include "http/router.h"
#include "store/people/budgets_store.h"

namespace tarvel {

// A user belongs to at most this many household budgets.
inline constexpr std::int64_t kMaxHouseholdsPerUser = 20;
inline constexpr std::size_t kMaxBudgetName = 200;

// Makes a budget with `user_id` as its owner; answers its id. Call inside a transaction.
std::string create_budget(Db& db, const std::string& user_id, const std::string& name,
                          bool personal);
// The user's personal budget, made when they have none. Call inside a transaction.
std::string ensure_personal_budget(Db& db, const std::string& user_id);
// The user's role in a budget, when they are a member.
std::optional<BudgetAccess> budget_access(Db& db, const std::string& budget_id,
                                          const std::string& user_id);
using store::budget_exists;

Reply get_me(RequestContext& ctx);
Reply add_household(RequestContext& ctx);
Reply get_budget(RequestContext& ctx);
Reply accept_terms(RequestContext& ctx);
Reply set_up_budget(RequestContext& ctx);
Reply put_settings(RequestContext& ctx);
Reply list_members(RequestContext& ctx);

}  // namespace tarvel
