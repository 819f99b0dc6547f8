/*
 * Runs one fixed SQL statement per function against the users and sessions tables, with each
 * caller's value passed as a bound parameter. Lookups give an empty optional when no row matches,
 * and the row structs are filled by position, so a SELECT's column order must follow the struct's
 * field order. Sessions are ranked by last_used, which insert_session starts, touch_session moves
 * on, and keep_newest_sessions and sessions_of sort by.
 */
#include "store/people/people_store.h"

namespace tarvel::store {

// Digest and kind must both match, so a cookie session's token is not found when looked up as a
// bearer one.
std::optional<SessionRow> session_by_token_hash(Db& db, const std::string& token_hash,
                                                const std::string& kind) {
  auto stmt = db.prepare(
      "SELECT id, user_id, kind, label, last_used FROM sessions "
      "WHERE token_hash = ? AND kind = ?");
  stmt.bind(1, token_hash).bind(2, kind);
  if (!stmt.step()) return std::nullopt;
  return SessionRow{stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3), stmt.text(4)};
}

void touch_session(Db& db, const std::string& session_id, const std::string& now) {
  db.prepare("UPDATE sessions SET last_used = ? WHERE id = ?")
      .bind(1, now)
      .bind(2, session_id)
      .run();
}

// created_at is bound twice, as last_used too, so a session not yet touched already has its place
// in the order keep_newest_sessions cuts by.
void insert_session(Db& db, const NewSession& s) {
  db.prepare(
        "INSERT INTO sessions (id, user_id, token_hash, kind, label, created_at, last_used) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, s.id)
      .bind(2, s.user_id)
      .bind(3, s.token_hash)
      .bind(4, s.kind)
      .bind(5, s.label)
      .bind(6, s.created_at)
      .bind(7, s.created_at)
      .run();
}

// The inner SELECT picks the rows to keep and the rest of this user's go. With keep = 2 and
// sessions last used at 10:00, 11:00 and 12:00, the 10:00 one is deleted. ?1 stands in both
// queries but is bound once.
void keep_newest_sessions(Db& db, const std::string& user_id, std::int64_t keep) {
  db.prepare(
        "DELETE FROM sessions WHERE user_id = ?1 AND id NOT IN (SELECT id FROM sessions "
        "WHERE user_id = ?1 ORDER BY last_used DESC, rowid DESC LIMIT ?2)")
      .bind(1, user_id)
      .bind(2, keep)
      .run();
}

std::vector<SessionRow> sessions_of(Db& db, const std::string& user_id) {
  // The id settles equal last_used values, so the list keeps the same order from call to call.
  auto stmt = db.prepare(
      "SELECT id, user_id, kind, label, last_used FROM sessions WHERE user_id = ? "
      "ORDER BY last_used DESC, id");
  stmt.bind(1, user_id);
  std::vector<SessionRow> out;
  while (stmt.step()) {
    out.push_back(SessionRow{stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3), stmt.text(4)});
  }
  return out;
}

bool remove_session(Db& db, const std::string& session_id, const std::string& user_id) {
  db.prepare("DELETE FROM sessions WHERE id = ? AND user_id = ?")
      .bind(1, session_id)
      .bind(2, user_id)
      .run();
  // The count belongs to the DELETE just run, so no other statement may come between the two.
  return db.changes() > 0;
}

std::optional<std::string> user_id_by_email(Db& db, const std::string& email) {
  auto find = db.prepare("SELECT id FROM users WHERE email = ?");
  find.bind(1, email);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

// Replaces the name whatever it was. An empty one counts as no name in link_subject, which may
// then fill it.
void set_user_name(Db& db, const std::string& user_id, const std::string& name) {
  db.prepare("UPDATE users SET name = ? WHERE id = ?").bind(1, name).bind(2, user_id).run();
}

void insert_user(Db& db, const std::string& id, const std::string& email, const std::string& name,
                 const std::string& created_at) {
  db.prepare("INSERT INTO users (id, email, name, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, email)
      .bind(3, name)
      .bind(4, created_at)
      .run();
}

std::optional<UserRow> user_by_id(Db& db, const std::string& user_id) {
  auto who = db.prepare("SELECT name, email FROM users WHERE id = ?");
  who.bind(1, user_id);
  if (!who.step()) return std::nullopt;
  return UserRow{who.text(0), who.text(1)};
}

std::optional<std::string> user_id_by_subject(Db& db, const std::string& subject) {
  auto find = db.prepare("SELECT id FROM users WHERE subject = ?");
  find.bind(1, subject);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

std::optional<EmailUser> user_by_email(Db& db, const std::string& email) {
  // The database works out whether a subject is set and returns 1 or 0, so the subject itself is
  // not read.
  auto find = db.prepare("SELECT id, subject IS NOT NULL FROM users WHERE email = ?");
  find.bind(1, email);
  if (!find.step()) return std::nullopt;
  return EmailUser{find.text(0), find.integer(1) != 0};
}

void link_subject(Db& db, const std::string& user_id, const std::string& subject,
                  const std::string& name) {
  // A stored name wins over the provider's: '' with 'Ann' becomes 'Ann', while 'Bo' stays 'Bo'.
  // Only the id is tested, so a subject already there is replaced.
  db.prepare(
        "UPDATE users SET subject = ?, name = CASE WHEN name = '' THEN ? ELSE name END "
        "WHERE id = ?")
      .bind(1, subject)
      .bind(2, name)
      .bind(3, user_id)
      .run();
}

void insert_identity_user(Db& db, const std::string& id, const std::string& email,
                          const std::string& name, const std::string& subject,
                          const std::string& created_at) {
  db.prepare("INSERT INTO users (id, email, name, subject, created_at) VALUES (?, ?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, email)
      .bind(3, name)
      .bind(4, subject)
      .bind(5, created_at)
      .run();
}

}  // namespace tarvel::store
