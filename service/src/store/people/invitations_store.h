// Invitations to household budgets and the members' roles, as stored. An invitation keeps only
// its token's digest; it is used once, and may be withdrawn before it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

struct NewInvitation {
  std::string id;
  std::string budget_id;
  std::string token_hash;
  std::string role;
  std::string made_by;
  std::string made_at;
  std::string expires_at;
};
void insert_invitation(Db& db, const NewInvitation& invitation);

struct InvitationRow {
  std::string id;
  std::string budget_id;
  std::string role;
  std::string made_by_name;  // the maker's name, else their e-mail address
  std::string made_at;
  std::string expires_at;
  bool used = false;
  bool withdrawn = false;
};
std::optional<InvitationRow> invitation_by_token_hash(Db& db, const std::string& token_hash);
// The budget's invitations that can still be used at `now`, the newest first.
std::vector<InvitationRow> open_invitations(Db& db, const std::string& budget_id,
                                            const std::string& now);
std::int64_t open_invitation_count(Db& db, const std::string& budget_id, const std::string& now);
// Withdraws an invitation of the budget that is not used yet; false when there is none.
bool withdraw_invitation(Db& db, const std::string& budget_id, const std::string& id,
                         const std::string& now);
// Marks it used by this person, only when it can still be used at `now`; false otherwise (so
// two people opening the same link at once cannot both join).
bool use_invitation(Db& db, const std::string& id, const std::string& user_id,
                    const std::string& now);

std::int64_t owner_count(Db& db, const std::string& budget_id);
// Changes a member's role; false when they are not a member.
bool set_member_role(Db& db, const std::string& budget_id, const std::string& user_id,
                     const std::string& role);
// Takes a person out of a budget; false when they were not in it.
bool remove_member(Db& db, const std::string& budget_id, const std::string& user_id);

}  // namespace tarvel::store
