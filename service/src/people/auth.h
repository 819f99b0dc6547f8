// Sign-in, sessions and tokens. A token is random and stored only as its SHA-256 digest.
#pragma once

#include <optional>
#include <string>

#include "http/router.h"

namespace tarvel {

inline constexpr const char* kSessionCookie = "tarvel_session";

// The value of the request's cookie with this name, or "" when it has none.
std::string cookie_value(const httplib::Request& request, const std::string& name);

// The Set-Cookie value that keeps a browser session's token, or ends it when `clear`; marked
// Secure when the service is reached over https (its public address says so).
std::string session_cookie(const std::string& token, bool clear, bool secure);

// Whether people reach this service over https: cookies are then sent over https only.
bool secure_cookies(const ServiceConfig& config);

// The origin people reach the service at: the public address when set, else the request's
// Host (checked on arrival: one of this service's own names) over http.
std::string public_origin(const ServiceConfig& config, const httplib::Request& request);

// The person that local sign-in signs in, made when new, named `name` (the real name of the
// user the service runs as). A name given earlier by this service is kept up to date.
std::string find_or_create_local_user(Db& db, const std::string& name);

// The local person's name for this service: as configured, else the system user's.
std::string local_user_name(const ServiceConfig& config);

// The session a request carries: a bearer token, else the browser's session cookie.
// A request with an Authorization header is judged on that header alone.
std::optional<Session> find_session(Db& db, const httplib::Request& request);

// A session's label is cut to this many characters.
inline constexpr std::size_t kMaxSessionLabel = 200;
// A user keeps at most this many sessions; signing in once more ends the least recently used.
inline constexpr std::int64_t kMaxSessionsPerUser = 100;

// Starts a session for a user and answers its token (shown once, never stored in clear).
std::string create_session(Db& db, const std::string& user_id, const std::string& kind,
                           const std::string& label);

// The user with this e-mail address, made when new. Answers the user's id.
std::string find_or_create_user(Db& db, const std::string& email, const std::string& name);

// Only a path on this site: "/..." but not "//host" or "/\host".
bool is_local_return_path(const std::string& path);

// A short label for a browser session, from its user-agent text.
std::string browser_label(const std::string& user_agent);

// What this service tells people about how it keeps their data (the sign-in configuration's
// `data_notice`): true of this service, which keeps everything in one plain SQLite file.
inline constexpr const char* kDataNotice =
    "Your budgets are kept on this computer by the Tarvel Budget service running here, in one "
    "SQLite database file. The file is not encrypted: anyone who can read your files can read "
    "it. Statements you import are read on this computer too.";

// The database file's full path, for people to find it (`data_file`).
std::string data_file_path(const std::string& db_path);

Reply app_config(RequestContext& ctx);
Reply app_sign_in(RequestContext& ctx);
Reply sign_out(RequestContext& ctx);
Reply list_sessions(RequestContext& ctx);
Reply end_session(RequestContext& ctx);

}  // namespace tarvel
