/*
 * Makes, lists, withdraws and redeems the links by which people join a household budget. Making
 * one stores a row with the SHA-256 digest of a random token, and the token itself goes into the
 * returned link; looking and accepting hash the token they are sent and find the row by that
 * digest. Both go through usable_invitation, so a bad link meets the same refusals in either. The
 * calls that write check, change and log inside one transaction and commit last.
 */
#include "people/invitations.h"

#include "base/crypto.h"
#include "base/dates.h"
#include "http/http_error.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "people/members.h"
#include "people/people_log.h"
#include "store/people/budgets_store.h"
#include "store/people/invitations_store.h"

namespace tarvel {

namespace {

// Longer than any token this service makes; a longer one is no token of ours.
constexpr std::size_t kMaxToken = 200;

json invitation_json(const store::InvitationRow& row) {
  return {{"id", row.id},
          {"role", row.role},
          {"made_by", row.made_by_name},
          {"made_at", row.made_at},
          {"expires_at", row.expires_at}};
}

// The invitation a link's token names, when it can still be used; else the reason it can't,
// as an error for the person who opened it.
store::InvitationRow usable_invitation(RequestContext& ctx, const std::string& now) {
  const std::string token = required_text(ctx.body(), "token", kMaxToken);
  auto row = store::invitation_by_token_hash(ctx.db, sha256_hex(token));
  if (!row) throw not_found("This invitation link isn't right. Ask for a new one.");
  // The order decides which reason is given: an invitation that was withdrawn and has since
  // expired is reported as withdrawn.
  if (row->withdrawn) throw HttpError(410, "This invitation was withdrawn. Ask for a new one.");
  if (row->used) throw HttpError(410, "This invitation has been used already. Ask for a new one.");
  // A link whose expires_at equals now is already refused. The comparison is between texts, so it
  // holds only while both timestamps share one format that sorts by time.
  if (row->expires_at <= now)
    throw HttpError(410, "This invitation has expired. Ask for a new one.");
  return *row;
}

}  // namespace

// Roles are compared here only for an owner invitation; the 403 that a plain member gets for the
// other roles has to come from outside this body.
Reply make_invitation(RequestContext& ctx) {
  const BudgetAccess& access = ctx.current_budget();
  const std::string role = required_text(ctx.body(), "role", 20);
  if (!is_role(role)) throw bad_request("Choose a role: owner, admin or member.");
  if (access.personal) {
    throw conflict("Only you can use a personal budget. Make a household budget to share one.");
  }
  // An admin can't hand out more than they have.
  if (role == "owner" && access.role != "owner") {
    throw HttpError(403, "Only owners can invite another owner.");
  }
  const std::string now = now_timestamp();
  Transaction tx(ctx.db);
  // With 49 open one more is allowed, with 50 the call is refused. The count and the insert share
  // the transaction.
  if (store::open_invitation_count(ctx.db, access.id, now) >= kMaxOpenInvitations) {
    throw conflict("This budget has " + std::to_string(kMaxOpenInvitations) +
                   " open invitations. Withdraw some before you make more.");
  }
  const std::string token = random_token(32);
  // The values fill the row by position, and most are strings, so two swapped ones would still
  // compile.
  store::NewInvitation made{new_id("i"),
                            access.id,
                            sha256_hex(token),
                            role,
                            ctx.user().user_id,
                            now,
                            timestamp_after(ctx.config.invitation_life.count())};
  store::insert_invitation(ctx.db, made);
  log_people_change(
      ctx.db, access.id, "",
      person_name(ctx.db, ctx.user().user_id) + " made an invitation to join as " + role + ".");
  tx.commit();
  // The link is shown this once: only its digest is kept.
  return Reply::of({{"id", made.id},
                    {"role", role},
                    {"expires_at", made.expires_at},
                    {"link", public_origin(ctx.config, ctx.request) + kJoinPath + "#" + token}});
}

Reply list_invitations(RequestContext& ctx) {
  // Starting from array() makes a budget without open invitations answer [] and not null.
  json list = json::array();
  for (const auto& row :
       store::open_invitations(ctx.db, ctx.current_budget().id, now_timestamp())) {
    list.push_back(invitation_json(row));
  }
  return Reply::of({{"invitations", list}});
}

// Searches only this budget's open invitations, so an id that is used, expired, withdrawn already
// or another budget's gets the same 404. The row found also gives the role for the log.
Reply withdraw_invitation(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  Transaction tx(ctx.db);
  auto open = store::open_invitations(ctx.db, budget, now_timestamp());
  auto it = std::find_if(open.begin(), open.end(),
                         [&](const auto& row) { return row.id == ctx.param("id"); });
  if (it == open.end() || !store::withdraw_invitation(ctx.db, budget, it->id, now_timestamp())) {
    throw not_found("There is no such open invitation.");
  }
  log_people_change(ctx.db, budget, "",
                    person_name(ctx.db, ctx.user().user_id) +
                        " withdrew an invitation to join as " + it->role + ".");
  tx.commit();
  return Reply::ok();
}

Reply look_at_invitation(RequestContext& ctx) {
  store::InvitationRow row = usable_invitation(ctx, now_timestamp());
  auto budget = store::budget_by_id(ctx.db, row.budget_id);
  if (!budget) throw not_found("This invitation link isn't right. Ask for a new one.");
  return Reply::of(
      {{"budget", row.budget_id},
       {"name", budget->name},
       {"role", row.role},
       {"invited_by", row.made_by_name},
       {"expires_at", row.expires_at},
       {"member", store::membership(ctx.db, row.budget_id, ctx.user().user_id).has_value()}});
}

Reply accept_invitation(RequestContext& ctx) {
  // One reading of the clock serves the expiry check, the use and the joining, so they agree.
  const std::string now = now_timestamp();
  const std::string& user = ctx.user().user_id;
  Transaction tx(ctx.db);
  store::InvitationRow row = usable_invitation(ctx, now);
  // The link stays usable for the person it was meant for.
  if (store::membership(ctx.db, row.budget_id, user)) {
    throw conflict("You're in this budget already.");
  }
  // Checked before the invitation is used: someone in 19 households may join a 20th, and someone
  // in 20 is refused.
  if (store::household_count(ctx.db, user) >= kMaxHouseholdsPerUser) {
    throw conflict("You can be in at most " + std::to_string(kMaxHouseholdsPerUser) +
                   " household budgets.");
  }
  // The link is used up before the member is added, so a false here stops a second person from
  // joining with it.
  if (!store::use_invitation(ctx.db, row.id, user, now)) {
    throw HttpError(410, "This invitation has been used already. Ask for a new one.");
  }
  store::insert_member(ctx.db, row.budget_id, user, row.role, now);
  log_people_change(ctx.db, row.budget_id, user,
                    person_name(ctx.db, user) + " joined as " + row.role + " (invited by " +
                        row.made_by_name + ").");
  tx.commit();
  return Reply::of({{"budget", row.budget_id}, {"role", row.role}});
}

}  // namespace tarvel
