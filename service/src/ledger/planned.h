// The plan: planned items and their calls, the due list, and matching payments to the items.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "budget/plan/due.h"
#include "http/router.h"
#include "store/budget/plan_store.h"

namespace tarvel {

// Matches newly stored transactions to the plan. Call inside the transaction that stored them,
// so that a payment and its match are written together.
void match_new_transactions(Db& db, const std::string& budget_id,
                            const std::vector<std::string>& transaction_ids);
// For a batch about to be stored (an import, with the ids it will store them under): decides
// the matches first and records them in the change log, and answers the sure ones by
// transaction id, so that each row is stored already linked (planned_id, planned_date, and the
// item's category when it has none, with cat_source "plan"). Leave transfers out. Call inside
// the transaction that stores the rows.
std::map<std::string, PaymentLink> match_arriving(Db& db, const std::string& budget_id,
                                                  const std::vector<OpenPayment>& arriving);
// Matches the unlinked transactions of the last year and a half to the plan, after the plan
// changed. Call inside the transaction of that change.
void rematch_plan(Db& db, const std::string& budget_id);

Reply list_planned(RequestContext& ctx);
Reply planned_due(RequestContext& ctx);
Reply add_planned(RequestContext& ctx);
Reply change_planned(RequestContext& ctx);
Reply delete_planned(RequestContext& ctx);

}  // namespace tarvel
