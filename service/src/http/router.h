// The request context, the routing table's types and path matching.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/config.h"
#include "http/json_body.h"
#include "store/db.h"

namespace tarvel {

class SignInAttempts;

// Who may call a route.
enum class Access {
  kPublic,    // anyone
  kSignedIn,  // a valid session
  kMember,    // a member of the budget named by {budget}
  kManager,   // an owner or admin of that budget
};

struct Session {
  std::string id;
  std::string user_id;
  std::string kind;  // "bearer" or "cookie"
};

struct BudgetAccess {
  std::string id;
  std::string role;
  bool personal = false;
  bool can_manage() const { return role == "owner" || role == "admin"; }
};

struct RequestContext {
  // For a GET, a snapshot on a pooled reader (a Transaction on it still writes); otherwise the
  // writer, whose lock is held for the whole request.
  Db& db;
  const ServiceConfig& config;
  const httplib::Request& request;
  std::map<std::string, std::string> params;
  std::optional<Session> session;
  std::optional<BudgetAccess> budget;
  // The writer's lock held for this request (null for a GET); a handler that waits on another
  // service drops it for that time.
  std::unique_lock<std::mutex>* db_lock = nullptr;
  // The browser sign-ins at the identity provider that wait for their callback (the service's
  // own, kept in memory).
  SignInAttempts* sign_in_attempts = nullptr;
  // Lets the writes waiting in line go before this request, then takes the writer again (empty
  // off the request path). Long work calls it between its committed batches, never inside a
  // transaction, so that no other write waits for more than one batch.
  std::function<void()> share_turn = {};
  // Runs work that doesn't touch the database (reading a file) with the writer's turn given up
  // meanwhile, then takes it again in line (empty off the request path). Never inside a
  // transaction.
  std::function<void(const std::function<void()>&)> off_turn = {};

  const std::string& param(const std::string& name) const { return params.at(name); }
  const Session& user() const { return *session; }
  const BudgetAccess& current_budget() const { return *budget; }
  // The query parameter's value, or "" when absent.
  std::string query(const char* name) const;
  json body() const { return parse_object(request.body); }
  // share_turn, when there is one.
  void give_way() const {
    if (share_turn) share_turn();
  }
};

struct Reply {
  int status = 200;
  json body = json::object();
  // When set, the answer is these bytes with this content type instead of JSON.
  std::optional<std::string> raw;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply ok() { return Reply{}; }
  static Reply of(json body) {
    Reply r;
    r.body = std::move(body);
    return r;
  }
  static Reply redirect(const std::string& location);
};

// A route's handler. Calling it also writes the JSON answer there and then, so that a failure
// to write it is taken for the service's own fault (logged, 500) and never for a bad request;
// and a full disk is answered 507 with words the client can show.
class Handler {
 public:
  Handler() = default;
  template <typename F>
  requires std::is_invocable_r_v<Reply, F&, RequestContext&> Handler(F f)
      : f_(std::move(f)) {}  // NOLINT(google-explicit-constructor): the routes table

  Reply operator()(RequestContext& ctx) const;

 private:
  std::function<Reply(RequestContext&)> f_;
};

// The service's own failure to write an answer.
struct AnswerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// No JSON answer is larger than this; the limits on texts and pages keep every answer well
// within it, so one beyond it is the service's own fault, not something to send.
inline constexpr std::size_t kMaxJsonAnswer = 16 << 20;

// Writes a JSON answer's body as its bytes (unless it has bytes already); an answer that can't
// be written, or is larger than kMaxJsonAnswer, throws AnswerError.
void serialise(Reply& reply);

inline constexpr const char* kDiskFullMessage =
    "The service's disk is full, so nothing was saved. Free some space and try again.";

struct Route {
  std::string method;
  // Segments in braces are parameters: "/api/b/{budget}/accounts/{id}".
  std::string pattern;
  Access access;
  Handler handler;
  // A GET that also tidies or saves (deleting old files, storing a finished background read)
  // needs the writer rather than a read-only snapshot.
  bool writes = false;
};

struct RouteMatch {
  const Route* route = nullptr;
  std::map<std::string, std::string> params;
};

// The route for a method and path; `path_known` tells whether another method would match.
std::optional<RouteMatch> match_route(const std::vector<Route>& routes, const std::string& method,
                                      const std::string& path, bool* path_known = nullptr);

}  // namespace tarvel
