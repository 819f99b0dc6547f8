#include "people/auth.h"

#include <ctime>
#include <filesystem>

#include "base/crypto.h"
#include "base/dates.h"
#include "base/system_user.h"
#include "http/http_error.h"
#include "people/oidc.h"
#include "people/sign_in/sign_in_attempts.h"
#include "store/people/people_store.h"

namespace tarvel {

namespace {

constexpr const char* kDevEmail = "dev@localhost";
// What local sign-in once called everyone, and still does when the system knows no name.
constexpr const char* kDevName = "Developer";

std::optional<Session> session_for_token(Db& db, const std::string& token, const char* kind) {
  if (token.empty()) return std::nullopt;
  auto row = store::session_by_token_hash(db, sha256_hex(token), kind);
  if (!row) return std::nullopt;
  std::string now = now_timestamp();
  // Minute precision is enough for "last used" and spares a write on every call.
  if (row->last_used.substr(0, 16) != now.substr(0, 16)) {
    // Worth no wait and no failure: a read skips it while another write has the turn, and a
    // full disk must not stop anyone reading. It is tried again on the next call.
    try {
      Transaction tx(db, Transaction::IfBusy::kSkip);
      if (tx.started()) {
        store::touch_session(db, row->id, now);
        tx.commit();
      }
    } catch (const DbFull&) {  // NOLINT(bugprone-empty-catch): see above
    }
  }
  return Session{row->id, row->user_id, row->kind};
}

std::string system_name(const std::string& ua) {
  auto has = [&](const char* s) { return ua.find(s) != std::string::npos; };
  if (has("Windows")) return "Windows";
  if ((has("Mac OS X") || has("Macintosh")) && !has("iPhone") && !has("iPad")) return "Mac";
  if (has("Android")) return "Android";
  if (has("iPhone") || has("iPad")) return "iPhone";
  return "Linux";
}

}  // namespace

std::string cookie_value(const httplib::Request& request, const std::string& name) {
  if (!request.has_header("Cookie")) return {};
  const std::string cookies = request.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < cookies.size()) {
    std::size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string pair = cookies.substr(pos, end - pos);
    std::size_t first = pair.find_first_not_of(' ');
    if (first != std::string::npos) pair = pair.substr(first);
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

std::string session_cookie(const std::string& token, bool clear, bool secure) {
  std::string cookie =
      std::string(kSessionCookie) + "=" + (clear ? "" : token) + "; Path=/; HttpOnly; SameSite=Lax";
  if (secure) cookie += "; Secure";
  if (clear) cookie += "; Max-Age=0";
  return cookie;
}

bool secure_cookies(const ServiceConfig& config) {
  return config.public_url.rfind("https://", 0) == 0;
}

std::string public_origin(const ServiceConfig& config, const httplib::Request& request) {
  if (!config.public_url.empty()) return config.public_url;
  return "http://" + request.get_header_value("Host");
}

std::string find_or_create_local_user(Db& db, const std::string& name) {
  const std::string shown = name.empty() ? kDevName : name;
  std::string id = find_or_create_user(db, kDevEmail, shown);
  auto who = store::user_by_id(db, id);
  if (who && who->name != shown) store::set_user_name(db, id, shown);
  return id;
}

std::string local_user_name(const ServiceConfig& config) {
  return config.local_user_name.empty() ? system_user_name() : config.local_user_name;
}

std::optional<Session> find_session(Db& db, const httplib::Request& request) {
  if (request.has_header("Authorization")) {
    const std::string header = request.get_header_value("Authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0) {
      return std::nullopt;
    }
    return session_for_token(db, header.substr(kBearer.size()), "bearer");
  }
  return session_for_token(db, cookie_value(request, kSessionCookie), "cookie");
}

std::string create_session(Db& db, const std::string& user_id, const std::string& kind,
                           const std::string& label) {
  std::string token = random_token(32);
  // Cut on a character, never inside one: half a character would spoil every answer that
  // holds the label.
  store::insert_session(db, {new_id("s"), user_id, sha256_hex(token), kind,
                             utf8_prefix(label, kMaxSessionLabel), now_timestamp()});
  store::keep_newest_sessions(db, user_id, kMaxSessionsPerUser);
  return token;
}

std::string find_or_create_user(Db& db, const std::string& email, const std::string& name) {
  if (auto found = store::user_id_by_email(db, email)) return *found;
  std::string id = new_id("u");
  store::insert_user(db, id, email, name, now_timestamp());
  return id;
}

bool is_local_return_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return false;
  for (char c : path) {
    // Control characters could split a header or be dropped by a browser into "//".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string browser_label(const std::string& user_agent) {
  auto has = [&](const char* s) { return user_agent.find(s) != std::string::npos; };
  std::string browser = has("Edg/")       ? "Edge"
                        : has("Firefox/") ? "Firefox"
                        : has("Chrome/")  ? "Chrome"
                        : has("Safari/")  ? "Safari"
                                          : "Browser";
  return browser + " on " + system_name(user_agent);
}

std::string data_file_path(const std::string& db_path) {
  // A shared PostgreSQL database is no file of the person's, and its address is not for
  // callers (it may hold a password).
  if (db_path.rfind("postgresql://", 0) == 0 || db_path.rfind("postgres://", 0) == 0) return "";
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(db_path, error);
  if (error) return db_path;
  return full.lexically_normal().string();
}

Reply app_config(RequestContext& ctx) {
  return Reply::of({{"devLogin", ctx.config.local_sign_in},
                    {"issuer", ctx.config.issuer},
                    {"clientId", ctx.config.client_id},
                    {"data_notice", kDataNotice},
                    {"data_file", data_file_path(ctx.config.db_path)}});
}

Reply app_sign_in(RequestContext& ctx) {
  json body = ctx.body();
  std::string device = optional_text(body, "device").value_or("");
  if (device.empty()) device = "Tarvel Budget";
  if (auto as = optional_text(body, "as")) {
    if (*as != "dev") throw bad_request("Unknown sign-in: `as` can only be \"dev\".");
    if (!ctx.config.local_sign_in) {
      throw HttpError(403, "Development sign-in is off on this service.");
    }
    Transaction tx(ctx.db);
    std::string user = find_or_create_local_user(ctx.db, local_user_name(ctx.config));
    std::string token = create_session(ctx.db, user, "bearer", device);
    tx.commit();
    return Reply::of({{"token", token}});
  }
  std::string code = optional_text(body, "code").value_or("");
  if (code.empty()) throw bad_request("The sign-in sent no code. Please try again.");
  if (ctx.config.issuer.empty() || ctx.config.client_id.empty()) {
    throw HttpError(503,
                    "Sign-in with Tarvel ID isn't set up on this service. Start it with an "
                    "identity provider, or with --local-sign-in for development.");
  }
  std::string verifier = required_text(body, "verifier");
  std::string redirect_uri = required_text(body, "redirect_uri");
  // The provider is called without the database lock held: it may be slow.
  if (ctx.db_lock) ctx.db_lock->unlock();
  OidcIdentity who;
  try {
    who = exchange_code(ctx.config, code, verifier, redirect_uri,
                        ctx.sign_in_attempts ? &ctx.sign_in_attempts->discovery() : nullptr);
  } catch (...) {
    if (ctx.db_lock) ctx.db_lock->lock();
    throw;
  }
  if (ctx.db_lock) ctx.db_lock->lock();
  Transaction tx(ctx.db);
  std::string user = find_or_create_identity_user(ctx.db, who);
  std::string token = create_session(ctx.db, user, "bearer", device);
  tx.commit();
  return Reply::of({{"token", token}});
}

Reply sign_out(RequestContext& ctx) {
  Reply reply = Reply::of({{"redirect", "/"}});
  if (auto session = find_session(ctx.db, ctx.request)) {
    Transaction tx(ctx.db);
    store::remove_session(ctx.db, session->id, session->user_id);
    tx.commit();
  }
  if (!ctx.request.has_header("Authorization")) {
    reply.headers.emplace_back("Set-Cookie", session_cookie("", true, secure_cookies(ctx.config)));
  }
  return reply;
}

Reply list_sessions(RequestContext& ctx) {
  json list = json::array();
  for (const auto& s : store::sessions_of(ctx.db, ctx.user().user_id)) {
    // Labels stored before they were cut on characters may end inside one.
    list.push_back({{"id", s.id},
                    {"label", utf8_prefix(s.label, kMaxSessionLabel)},
                    {"last_used", s.last_used},
                    {"kind", s.kind},
                    {"current", s.id == ctx.user().id}});
  }
  return Reply::of(list);
}

Reply end_session(RequestContext& ctx) {
  Transaction tx(ctx.db);
  if (!store::remove_session(ctx.db, ctx.param("id"), ctx.user().user_id)) {
    throw not_found("There is no such session of yours.");
  }
  tx.commit();
  return Reply::ok();
}

}  // namespace tarvel
