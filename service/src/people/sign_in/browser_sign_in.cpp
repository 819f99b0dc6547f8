#include "people/sign_in/browser_sign_in.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "base/crypto.h"
#include "http/http_error.h"
#include "people/auth.h"
#include "people/oidc.h"
#include "people/sign_in/sign_in_attempts.h"
#include "store/db.h"
#include "store/people/people_store.h"

namespace tarvel {

namespace {

constexpr const char* kDidNotMatch = "The sign-in didn't match. Please try again.";
constexpr const char* kCancelled = "Sign-in was cancelled.";
constexpr const char* kTooManyWaiting =
    "Too many sign-ins from here are waiting to finish. Finish one, or try again in a few "
    "minutes.";
constexpr const char* kNotSetUp =
    "Sign-in in the browser isn't available on this service. Start it with an identity "
    "provider (--issuer and --client-id), or with --local-sign-in for development.";

// Puts the writer's lock down while the identity provider is waited on (it may be slow), and
// takes it up again, however the wait ends.
class WithoutDbLock {
 public:
  explicit WithoutDbLock(RequestContext& ctx) : lock_(ctx.db_lock) {
    if (lock_) lock_->unlock();
  }
  ~WithoutDbLock() {
    if (lock_) lock_->lock();
  }
  WithoutDbLock(const WithoutDbLock&) = delete;
  WithoutDbLock& operator=(const WithoutDbLock&) = delete;

 private:
  std::unique_lock<std::mutex>* lock_;
};

std::string html_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string query_value(const std::string& text) {
  return httplib::detail::encode_query_param(text);
}

// Where "Try again" leads: the same kind of sign-in, back to the same page.
std::string again_address(bool signup, const std::string& return_to) {
  if (signup) return "/auth/signup";
  if (return_to.empty() || return_to == "/") return "/auth/login";
  return "/auth/login?return=" + query_value(return_to);
}

// A small page that says why sign-in failed. The message goes in as text only: part of it may
// come from the provider's answer or the address.
Reply failure_page(int status, const std::string& message, const std::string& again) {
  Reply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  std::string page =
      "<!doctype html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Sign-in didn't work - Tarvel Budget</title>\n"
      "<style>:root{color-scheme:light dark}body{font-family:system-ui,sans-serif;"
      "max-width:32rem;margin:4rem auto;padding:0 1rem;line-height:1.5}</style>\n"
      "</head>\n<body>\n<main>\n<h1>Sign-in didn't work</h1>\n<p>" +
      html_text(message) + "</p>\n";
  if (!again.empty()) page += "<p><a href=\"" + html_text(again) + "\">Try again</a></p>\n";
  page += "</main>\n</body>\n</html>\n";
  reply.raw = std::move(page);
  // The page runs and loads nothing, and its address (which may hold a used code) is not
  // passed on when the link is followed.
  reply.headers.emplace_back("Content-Security-Policy",
                             "default-src 'none'; style-src 'unsafe-inline'");
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
  return reply;
}

std::string attempt_cookie(const std::string& value, std::chrono::seconds life, bool secure) {
  return std::string(kSignInAttemptCookie) + "=" + value + "; Path=" + kCallbackPath +
         "; Max-Age=" + std::to_string(life.count()) + "; HttpOnly; SameSite=Lax" +
         (secure ? "; Secure" : "");
}

Reply cleared(Reply reply, const ServiceConfig& config) {
  reply.headers.emplace_back("Set-Cookie",
                             attempt_cookie("", std::chrono::seconds(0), secure_cookies(config)));
  return reply;
}

// A session cookie the browser brought to a sign-in may have been set by someone else (any
// server on this machine can set cookies for it), so it is ended, never reused.
void end_brought_session(RequestContext& ctx) {
  if (ctx.request.has_header("Authorization")) return;
  if (auto brought = find_session(ctx.db, ctx.request)) {
    store::remove_session(ctx.db, brought->id, brought->user_id);
  }
}

// Development sign-in: the local user, at once, in a session of its own.
Reply local_sign_in(RequestContext& ctx, const std::string& target) {
  Transaction tx(ctx.db);
  end_brought_session(ctx);
  std::string user = find_or_create_local_user(ctx.db, local_user_name(ctx.config));
  std::string token = create_session(ctx.db, user, "cookie",
                                     browser_label(ctx.request.get_header_value("User-Agent")));
  tx.commit();
  Reply reply = Reply::redirect(target);
  reply.headers.emplace_back("Set-Cookie",
                             session_cookie(token, false, secure_cookies(ctx.config)));
  return reply;
}

Reply browser_sign_in(RequestContext& ctx, const std::string& return_to, bool signup) {
  const std::string target = is_local_return_path(return_to) ? return_to : "/";
  if (ctx.config.local_sign_in) return local_sign_in(ctx, target);
  if (ctx.config.issuer.empty() || ctx.config.client_id.empty()) {
    return failure_page(503, kNotSetUp, "");
  }
  // Every sign-in starts afresh: the session it ends in replaces any the browser had.
  if (!ctx.sign_in_attempts) throw std::logic_error("no store for browser sign-ins");

  std::string endpoint;
  try {
    WithoutDbLock unlocked(ctx);
    endpoint = authorization_endpoint(ctx.config, &ctx.sign_in_attempts->discovery());
  } catch (const HttpError& e) {
    return failure_page(e.status, e.what(), again_address(signup, target));
  }
  const std::string verifier = random_token(32);
  const std::string state = random_token(16);
  const std::string browser = random_token(32);
  const std::string redirect_uri = public_origin(ctx.config, ctx.request) + kCallbackPath;
  if (!ctx.sign_in_attempts->add(state, {verifier, target, redirect_uri, sha256_hex(browser),
                                         signup, ctx.request.remote_addr})) {
    return failure_page(429, kTooManyWaiting, again_address(signup, target));
  }

  std::string location = endpoint + "?client_id=" + query_value(ctx.config.client_id) +
                         "&redirect_uri=" + query_value(redirect_uri) +
                         "&response_type=code&scope=" + query_value(kSignInScope) +
                         "&code_challenge=" + sha256_base64url(verifier) +
                         "&code_challenge_method=S256&state=" + state;
  if (signup) location += "&prompt=create";
  Reply reply = Reply::redirect(location);
  reply.headers.emplace_back("Set-Cookie", attempt_cookie(browser, ctx.config.browser_sign_in_life,
                                                          secure_cookies(ctx.config)));
  return reply;
}

}  // namespace

Reply browser_login(RequestContext& ctx) {
  return browser_sign_in(ctx, ctx.query("return"), /*signup=*/false);
}

Reply browser_signup(RequestContext& ctx) { return browser_sign_in(ctx, "/", /*signup=*/true); }

Reply browser_callback(RequestContext& ctx) {
  const std::string state = ctx.query("state");
  const std::string browser = cookie_value(ctx.request, kSignInAttemptCookie);
  std::optional<SignInAttempt> attempt;
  if (!state.empty() && ctx.sign_in_attempts) attempt = ctx.sign_in_attempts->take(state);
  // Only the browser that began an attempt may finish it: a callback address made for someone
  // else's attempt would sign this browser in as them.
  if (!attempt || browser.empty() || sha256_hex(browser) != attempt->browser_hash) {
    return failure_page(400, kDidNotMatch, again_address(false, "/"));
  }
  // From here on the attempt is used up, so its cookie goes with every answer.
  const std::string again = again_address(attempt->signup, attempt->return_to);
  const std::string code = ctx.query("code");
  if (code.empty()) {
    std::string why = ctx.query("error_description");
    return cleared(failure_page(401, why.empty() ? kCancelled : why, again), ctx.config);
  }
  std::string token;
  try {
    OidcIdentity who;
    {
      WithoutDbLock unlocked(ctx);
      who = exchange_code(ctx.config, code, attempt->verifier, attempt->redirect_uri,
                          &ctx.sign_in_attempts->discovery());
    }
    Transaction tx(ctx.db);
    end_brought_session(ctx);
    std::string user = find_or_create_identity_user(ctx.db, who);
    token = create_session(ctx.db, user, "cookie",
                           browser_label(ctx.request.get_header_value("User-Agent")));
    tx.commit();
  } catch (const HttpError& e) {
    return cleared(failure_page(e.status, e.what(), again), ctx.config);
  }
  Reply reply = Reply::redirect(attempt->return_to);
  reply.headers.emplace_back("Set-Cookie",
                             session_cookie(token, false, secure_cookies(ctx.config)));
  return cleared(std::move(reply), ctx.config);
}

}  // namespace tarvel
