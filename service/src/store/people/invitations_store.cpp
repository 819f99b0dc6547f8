/*
 * Stores invitations to a budget, found again by the hash of their token, and changes the roles of
 * members or removes them. An invitation is open while used_at and withdrawn_at are both NULL and
 * expires_at is later than the caller's now. Using or withdrawing one is a single UPDATE that
 * repeats the conditions it depends on, and db.changes() then tells whether this call made the
 * change. The member functions don't consult owner_count, so a caller that must keep an owner has
 * to ask it first.
 */
#include "store/people/invitations_store.h"

namespace tarvel::store {

namespace {

// Ends in a space so that a WHERE can be appended, and its column order is the one invitation_of
// reads. The maker is shown by name, or by email when the name is empty.
constexpr const char* kInvitationColumns =
    "SELECT i.id, i.budget_id, i.role, CASE WHEN u.name <> '' THEN u.name ELSE u.email END, "
    "i.made_at, i.expires_at, i.used_at IS NOT NULL, i.withdrawn_at IS NOT NULL "
    "FROM invitations i JOIN users u ON u.id = i.made_by ";

// Reads the current row, so step must have returned true before the call.
InvitationRow invitation_of(const Statement& stmt) {
  return InvitationRow{stmt.text(0), stmt.text(1), stmt.text(2),         stmt.text(3),
                       stmt.text(4), stmt.text(5), stmt.integer(6) != 0, stmt.integer(7) != 0};
}

}  // namespace

void insert_invitation(Db& db, const NewInvitation& invitation) {
  db.prepare(
        "INSERT INTO invitations (id, budget_id, token_hash, role, made_by, made_at, expires_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, invitation.id)
      .bind(2, invitation.budget_id)
      .bind(3, invitation.token_hash)
      .bind(4, invitation.role)
      .bind(5, invitation.made_by)
      .bind(6, invitation.made_at)
      .bind(7, invitation.expires_at)
      .run();
}

// Finds used, withdrawn and expired invitations too; the two flags and expires_at let the caller
// tell which it is.
std::optional<InvitationRow> invitation_by_token_hash(Db& db, const std::string& token_hash) {
  auto stmt = db.prepare(std::string(kInvitationColumns) + "WHERE i.token_hash = ?");
  stmt.bind(1, token_hash);
  if (!stmt.step()) return std::nullopt;
  return invitation_of(stmt);
}

std::vector<InvitationRow> open_invitations(Db& db, const std::string& budget_id,
                                            const std::string& now) {
  // The comparison is strict, so an invitation that expires exactly at now is already closed. now
  // must be written in the same form as the stored expires_at.
  auto stmt = db.prepare(std::string(kInvitationColumns) +
                         "WHERE i.budget_id = ? AND i.used_at IS NULL AND i.withdrawn_at IS NULL "
                         "AND i.expires_at > ? ORDER BY i.made_at DESC, i.rowid DESC");
  stmt.bind(1, budget_id).bind(2, now);
  std::vector<InvitationRow> out;
  while (stmt.step()) out.push_back(invitation_of(stmt));
  return out;
}

std::int64_t open_invitation_count(Db& db, const std::string& budget_id, const std::string& now) {
  // These conditions must stay the same as in open_invitations, or the count and the list will
  // disagree.
  auto stmt = db.prepare(
      "SELECT COUNT(*) FROM invitations WHERE budget_id = ? AND used_at IS NULL "
      "AND withdrawn_at IS NULL AND expires_at > ?");
  stmt.bind(1, budget_id).bind(2, now);
  stmt.step();
  return stmt.integer(0);
}

// The budget must match as well as the id, so an invitation of another budget is left alone and
// gives false. Expiry isn't asked about: an expired one can still be withdrawn.
bool withdraw_invitation(Db& db, const std::string& budget_id, const std::string& id,
                         const std::string& now) {
  db.prepare(
        "UPDATE invitations SET withdrawn_at = ? WHERE id = ? AND budget_id = ? "
        "AND used_at IS NULL AND withdrawn_at IS NULL")
      .bind(1, now)
      .bind(2, id)
      .bind(3, budget_id)
      .run();
  return db.changes() == 1;
}

// Check and write are one statement, so an invitation is used once: a second call finds used_at
// set, changes no row and returns false.
bool use_invitation(Db& db, const std::string& id, const std::string& user_id,
                    const std::string& now) {
  db.prepare(
        "UPDATE invitations SET used_at = ?, used_by = ? WHERE id = ? AND used_at IS NULL "
        "AND withdrawn_at IS NULL AND expires_at > ?")
      .bind(1, now)
      .bind(2, user_id)
      .bind(3, id)
      .bind(4, now)
      .run();
  // Has to be read before another statement changes rows on this Db, since it tells of the latest
  // change.
  return db.changes() == 1;
}

std::int64_t owner_count(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM members WHERE budget_id = ? AND role = 'owner'");
  stmt.bind(1, budget_id);
  stmt.step();
  return stmt.integer(0);
}

// False means there is no such member. Setting the role a member already has still counts as a
// changed row and gives true.
bool set_member_role(Db& db, const std::string& budget_id, const std::string& user_id,
                     const std::string& role) {
  db.prepare("UPDATE members SET role = ? WHERE budget_id = ? AND user_id = ?")
      .bind(1, role)
      .bind(2, budget_id)
      .bind(3, user_id)
      .run();
  return db.changes() == 1;
}

bool remove_member(Db& db, const std::string& budget_id, const std::string& user_id) {
  db.prepare("DELETE FROM members WHERE budget_id = ? AND user_id = ?")
      .bind(1, budget_id)
      .bind(2, user_id)
      .run();
  return db.changes() == 1;
}

}  // namespace tarvel::store
