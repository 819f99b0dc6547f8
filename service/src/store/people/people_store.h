// Users and their sign-in sessions as stored. Sessions hold only their token's digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

struct SessionRow {
  std::string id;
  std::string user_id;
  std::string kind;  // "bearer" or "cookie"
  std::string label;
  std::string last_used;
};

struct NewSession {
  std::string id;
  std::string user_id;
  std::string token_hash;
  std::string kind;
  std::string label;
  std::string created_at;
};

std::optional<SessionRow> session_by_token_hash(Db& db, const std::string& token_hash,
                                                const std::string& kind);
void touch_session(Db& db, const std::string& session_id, const std::string& now);
void insert_session(Db& db, const NewSession& session);
// Ends the user's sessions beyond the `keep` most recently used (the newest made wins a tie).
void keep_newest_sessions(Db& db, const std::string& user_id, std::int64_t keep);
// The user's sessions, the most recently used first.
std::vector<SessionRow> sessions_of(Db& db, const std::string& user_id);
// Ends a session; only the user's own. False when there is no such session of theirs.
bool remove_session(Db& db, const std::string& session_id, const std::string& user_id);

std::optional<std::string> user_id_by_email(Db& db, const std::string& email);
void insert_user(Db& db, const std::string& id, const std::string& email, const std::string& name,
                 const std::string& created_at);

// People who sign in through the identity provider are known by its subject; a person added
// here by e-mail has none until they first sign in that way.
std::optional<std::string> user_id_by_subject(Db& db, const std::string& subject);
struct EmailUser {
  std::string id;
  bool has_subject = false;
};
std::optional<EmailUser> user_by_email(Db& db, const std::string& email);
// Ties a person to the provider's subject, taking its name when they have none yet.
void link_subject(Db& db, const std::string& user_id, const std::string& subject,
                  const std::string& name);
void insert_identity_user(Db& db, const std::string& id, const std::string& email,
                          const std::string& name, const std::string& subject,
                          const std::string& created_at);

struct UserRow {
  std::string name;
  std::string email;
};
std::optional<UserRow> user_by_id(Db& db, const std::string& user_id);
void set_user_name(Db& db, const std::string& user_id, const std::string& name);

}  // namespace tarvel::store
