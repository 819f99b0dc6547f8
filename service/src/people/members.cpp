/*
 * Changes members' roles, removes members and lets people leave, while keeping at least one owner
 * in each budget it touches. Each call reads what it needs, asks last_owner, writes the change and
 * its log entry, and commits last, all in one transaction. Changing and removing are for owners
 * and act on the person named in the address; leaving acts on the caller.
 */
#include "people/members.h"

#include "base/dates.h"
#include "http/http_error.h"
#include "people/people_log.h"
#include "store/people/budgets_store.h"
#include "store/people/invitations_store.h"

namespace tarvel {

namespace {

constexpr const char* kNeedsAnOwner = "A budget needs an owner: make someone else an owner first.";

void check_owner(RequestContext& ctx) {
  if (ctx.current_budget().role != "owner") {
    throw HttpError(403, "Only this budget's owners can change roles or remove people.");
  }
}

// The member named by the address, with their role.
store::Membership member_named(RequestContext& ctx) {
  auto member = store::membership(ctx.db, ctx.current_budget().id, ctx.param("user"));
  if (!member) throw not_found("There is no such member of this budget.");
  return *member;
}

// Whether taking this owner's role away would leave the budget with none.
bool last_owner(RequestContext& ctx, const std::string& role) {
  // The count includes this owner: with one it is true, with two false. Owners are counted only
  // when the role at stake is owner.
  return role == "owner" && store::owner_count(ctx.db, ctx.current_budget().id) <= 1;
}

}  // namespace

bool is_role(const std::string& role) {
  return role == "owner" || role == "admin" || role == "member";
}

Reply change_member_role(RequestContext& ctx) {
  check_owner(ctx);
  const std::string role = required_text(ctx.body(), "role", 20);
  if (!is_role(role)) throw bad_request("Choose a role: owner, admin or member.");
  const std::string& budget = ctx.current_budget().id;
  const std::string& user = ctx.param("user");
  Transaction tx(ctx.db);
  store::Membership member = member_named(ctx);
  // Comes before the owner check, so an only owner who is set to owner again gets a plain OK, and
  // nothing is logged.
  if (member.role == role) return Reply::ok();
  if (last_owner(ctx, member.role)) throw conflict(kNeedsAnOwner);
  store::set_member_role(ctx.db, budget, user, role);
  log_people_change(ctx.db, budget, user,
                    person_name(ctx.db, ctx.user().user_id) + " changed " +
                        person_name(ctx.db, user) + "'s role from " + member.role + " to " + role +
                        ".");
  tx.commit();
  return Reply::ok();
}

// Owners may remove themselves here too, as long as another owner remains.
Reply remove_member(RequestContext& ctx) {
  check_owner(ctx);
  const std::string& budget = ctx.current_budget().id;
  const std::string& user = ctx.param("user");
  Transaction tx(ctx.db);
  store::Membership member = member_named(ctx);
  if (last_owner(ctx, member.role)) throw conflict(kNeedsAnOwner);
  store::remove_member(ctx.db, budget, user);
  log_people_change(ctx.db, budget, user,
                    person_name(ctx.db, ctx.user().user_id) + " removed " +
                        person_name(ctx.db, user) + " from the budget.");
  tx.commit();
  return Reply::ok();
}

Reply leave_budget(RequestContext& ctx) {
  const BudgetAccess& access = ctx.current_budget();
  // Checked first, so a personal budget gets this reason and not the advice to find another owner.
  if (access.personal) throw conflict("You can't leave your personal budget.");
  const std::string& user = ctx.user().user_id;
  Transaction tx(ctx.db);
  if (last_owner(ctx, access.role)) {
    throw conflict("You're the only owner: make someone else an owner before you leave.");
  }
  store::remove_member(ctx.db, access.id, user);
  log_people_change(ctx.db, access.id, user, person_name(ctx.db, user) + " left the budget.");
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
