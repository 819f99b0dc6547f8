#include "routes.h"

#include "ai/review_routes.h"
#include "ai/rules/rule_calls.h"
#include "budget/forecast/forecast_calls.h"
#include "budget/forecast/home_summary_calls.h"
#include "budget/months/months.h"
#include "budget_file/budget_file_routes.h"
#include "import/import_routes.h"
#include "ledger/accounts.h"
#include "ledger/categories.h"
#include "ledger/planned.h"
#include "ledger/transactions/export_csv.h"
#include "ledger/transactions/transactions.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "people/invitations.h"
#include "people/members.h"
#include "people/pages/people_pages.h"
#include "people/sign_in/browser_sign_in.h"

namespace tarvel {

const std::vector<Route>& routes() {
  using A = Access;
  static const std::vector<Route> table = {
      // Sign-in and sessions.
      {"GET", "/api/auth/app-config", A::kPublic, app_config},
      {"POST", "/api/auth/app", A::kPublic, app_sign_in},
      // The browser's sign-in pages wait on the identity provider with the writer's lock put
      // down; as reads they would keep a pooled reader all that time.
      {"GET", "/auth/login", A::kPublic, browser_login, /*writes=*/true},
      {"GET", "/auth/signup", A::kPublic, browser_signup, /*writes=*/true},
      {"GET", "/auth/callback", A::kPublic, browser_callback, /*writes=*/true},
      {"POST", "/auth/logout", A::kPublic, sign_out},
      {"GET", "/api/sessions", A::kSignedIn, list_sessions},
      {"DELETE", "/api/sessions/{id}", A::kSignedIn, end_session},
      // People and budgets.
      {"GET", "/api/me", A::kSignedIn, get_me},
      {"POST", "/api/households", A::kSignedIn, add_household},
      {"GET", "/api/b/{budget}", A::kMember, get_budget},
      {"POST", "/api/b/{budget}/terms", A::kManager, accept_terms},
      {"POST", "/api/b/{budget}/setup", A::kManager, set_up_budget},
      {"PUT", "/api/b/{budget}/settings", A::kManager, put_settings},
      {"GET", "/api/b/{budget}/members", A::kMember, list_members},
      // A household's people: owners and admins invite (owners change roles and remove
      // people; the handlers check that); every member may leave. Anyone signed in may open an
      // invitation link's token and join with it.
      {"PATCH", "/api/b/{budget}/members/{user}", A::kManager, change_member_role},
      {"DELETE", "/api/b/{budget}/members/{user}", A::kManager, remove_member},
      {"POST", "/api/b/{budget}/leave", A::kMember, leave_budget},
      {"GET", "/api/b/{budget}/invitations", A::kManager, list_invitations},
      {"POST", "/api/b/{budget}/invitations", A::kManager, make_invitation},
      {"DELETE", "/api/b/{budget}/invitations/{id}", A::kManager, withdraw_invitation},
      {"POST", "/api/invitations/look", A::kSignedIn, look_at_invitation},
      {"POST", "/api/invitations/accept", A::kSignedIn, accept_invitation},
      // The people pages for a plain browser, and their own files.
      {"GET", "/people", A::kPublic, people_page_file},
      {"GET", "/join", A::kPublic, people_page_file},
      {"GET", "/people/people.js", A::kPublic, people_page_file},
      {"GET", "/people/join.js", A::kPublic, people_page_file},
      {"GET", "/people/page.js", A::kPublic, people_page_file},
      {"GET", "/people/page.css", A::kPublic, people_page_file},
      // Accounts.
      {"GET", "/api/b/{budget}/accounts", A::kMember, list_accounts},
      {"POST", "/api/b/{budget}/accounts", A::kManager, add_account},
      {"PATCH", "/api/b/{budget}/accounts/{id}", A::kManager, change_account},
      {"DELETE", "/api/b/{budget}/accounts/{id}", A::kManager, delete_account},
      // Categories and groups.
      {"GET", "/api/b/{budget}/categories", A::kMember, list_categories},
      {"POST", "/api/b/{budget}/categories", A::kManager, add_category},
      {"PATCH", "/api/b/{budget}/categories/{id}", A::kManager, change_category},
      {"DELETE", "/api/b/{budget}/categories/{id}", A::kManager, remove_category},
      {"POST", "/api/b/{budget}/groups", A::kManager, add_group},
      {"PATCH", "/api/b/{budget}/groups/{id}", A::kManager, rename_group},
      // Budget months: members read them, managers set the amounts.
      {"GET", "/api/b/{budget}/month/{month}", A::kMember, get_month},
      {"PUT", "/api/b/{budget}/month/{month}/{category}", A::kManager, set_month_amount},
      {"GET", "/api/b/{budget}/month/{month}/suggest", A::kMember, suggest_month_amounts},
      // Where the money is heading: every member reads the forecast.
      {"GET", "/api/b/{budget}/forecast", A::kMember, get_forecast},
      {"GET", "/api/b/{budget}/home", A::kMember, get_home},
      // Transactions: every member may list, add, sort and annotate them.
      {"GET", "/api/b/{budget}/transactions", A::kMember, list_transactions},
      {"POST", "/api/b/{budget}/transactions", A::kMember, add_transaction},
      {"GET", "/api/b/{budget}/transactions/{id}", A::kMember, get_transaction},
      {"PATCH", "/api/b/{budget}/transactions/{id}", A::kMember, change_transaction},
      {"DELETE", "/api/b/{budget}/transactions/{id}", A::kMember, delete_transaction},
      {"GET", "/api/b/{budget}/export.csv", A::kMember, export_transactions_csv},
      // The whole budget, uploaded statements and the AI log with it: for those who manage it.
      {"GET", "/api/b/{budget}/budget-file", A::kManager, download_budget_file},
      // The plan: every member sees it; managers change it.
      {"GET", "/api/b/{budget}/planned", A::kMember, list_planned},
      {"GET", "/api/b/{budget}/planned/due", A::kMember, planned_due},
      {"POST", "/api/b/{budget}/planned", A::kManager, add_planned},
      {"PATCH", "/api/b/{budget}/planned/{id}", A::kManager, change_planned},
      {"DELETE", "/api/b/{budget}/planned/{id}", A::kManager, delete_planned},
      // Statement imports: every member may bring in a statement, as they may add transactions.
      // Listing deletes files past their keeping time; showing one stores a finished read.
      {"GET", "/api/b/{budget}/imports", A::kMember, list_imports_call, /*writes=*/true},
      {"POST", "/api/b/{budget}/imports", A::kMember, upload_import},
      {"GET", "/api/b/{budget}/imports/{id}", A::kMember, get_import, /*writes=*/true},
      {"POST", "/api/b/{budget}/imports/{id}/mapping", A::kMember, map_import_columns},
      {"POST", "/api/b/{budget}/imports/{id}/accept", A::kMember, accept_import},
      {"POST", "/api/b/{budget}/imports/{id}/discard", A::kMember, discard_import},
      {"POST", "/api/b/{budget}/imports/{id}/undo", A::kMember, undo_import},
      {"POST", "/api/b/{budget}/imports/{id}/columns", A::kMember, reopen_import_columns},
      // Review and the AI log: every member may decide what the AI proposes and undo what it
      // did, as they may change transactions; the AI's work is reported to them all.
      {"GET", "/api/b/{budget}/review", A::kMember, ai::review},
      {"GET", "/api/b/{budget}/review/count", A::kMember, ai::review_count},
      {"POST", "/api/b/{budget}/review/approve-all", A::kMember, ai::approve_all_of_kind},
      {"GET", "/api/b/{budget}/changes", A::kMember, ai::list_changes_call},
      {"POST", "/api/b/{budget}/changes/{id}/approve", A::kMember, ai::approve},
      {"POST", "/api/b/{budget}/changes/{id}/reject", A::kMember, ai::reject},
      {"POST", "/api/b/{budget}/changes/{id}/undo", A::kMember, ai::undo},
      {"GET", "/api/b/{budget}/jobs", A::kMember, ai::job_state},
      // Categorising rules: every member sees them; managers change and apply them, as they
      // change the categories and the plan.
      {"GET", "/api/b/{budget}/rules", A::kMember, list_rules},
      {"POST", "/api/b/{budget}/rules", A::kManager, add_rule},
      {"PATCH", "/api/b/{budget}/rules/{id}", A::kManager, change_rule},
      {"DELETE", "/api/b/{budget}/rules/{id}", A::kManager, delete_rule},
      {"POST", "/api/b/{budget}/rules/{id}/apply", A::kManager, apply_rule},
  };
  return table;
}

}  // namespace tarvel
