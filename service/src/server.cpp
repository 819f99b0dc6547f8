#include "server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ai/detect_steps/detect_install.h"
#include "ai/review_routes.h"
#include "http/http_error.h"
#include "import/flow/add_statement.h"
#include "import/import_caps.h"
#include "import/import_routes.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "people/oidc.h"
#include "routes.h"
#include "store/conflict_retry.h"
#include "store/db_damaged.h"
#include "store/migrations.h"

namespace tarvel {

namespace {

// Bodies larger than this are refused before any handler runs (statement files included).
constexpr std::size_t kMaxBody = 16 << 20;
// A chunked body's framing (sizes and line ends) is read with it; this much is allowed on top.
constexpr std::size_t kChunkFraming = 64 << 10;
// Work on the database is admitted a few requests at a time, in the order they came, so the
// connections' workers cannot crowd it. Reads are work for the processor (the file is in
// memory), so one per core keeps every core busy; more would only share the cores with the
// writer and slow it down.
const std::size_t kReadTurns = std::max<std::size_t>(2, std::thread::hardware_concurrency());
constexpr int kBacklog = 512;
constexpr const char* kUpgrading =
    "Tarvel Budget is upgrading your data for this version. This can take a few minutes; it "
    "opens by itself when it is done.";

// For the tests of the page's waiting screen: while the file named by
// TARVEL_UPGRADE_HOLD_FILE is there, the service upgrades (even a database already up to date)
// and waits.
bool upgrade_held() {
  const char* hold = std::getenv("TARVEL_UPGRADE_HOLD_FILE");
  return hold != nullptr && *hold != '\0' && std::filesystem::exists(hold);
}

void write_error(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(json{{"error", message}}.dump(), "application/json");
}

void write_reply(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.raw) {
    response.set_content(*reply.raw, reply.content_type);
  } else {
    response.set_content(reply.body.dump(), "application/json");
  }
  response.set_header("Cache-Control", "no-store");
}

bool changes_state(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool has_body(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  const std::string length = request.get_header_value("Content-Length");
  return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

// "application/json", with or without parameters such as charset.
bool is_json_type(const std::string& content_type) {
  std::string type = content_type.substr(0, content_type.find(';'));
  type.erase(0, type.find_first_not_of(" \t"));
  type.erase(type.find_last_not_of(" \t") + 1);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type == "application/json";
}

bool is_service_path(const std::string& path) {
  return path.rfind("/api/", 0) == 0 || path == "/api" || path.rfind("/auth/", 0) == 0;
}

// Checks who calls and what they may do, as the route's access asks.
void authorise(RequestContext& ctx, Access access) {
  // The request may have waited its turn (for a worker, for the database) while its client
  // gave up; work nobody waits for, writes above all, is not done.
  if (ClientStream* client = current_client(); client && client->client_gone()) {
    client->close_after_answer();
    throw HttpError(499, "The client has gone.");
  }
  if (access == Access::kPublic) return;
  ctx.session = find_session(ctx.db, ctx.request);
  if (!ctx.session) throw HttpError(401, "Please sign in.");
  if (access == Access::kSignedIn) return;
  const std::string& budget_id = ctx.params.at("budget");
  ctx.budget = budget_access(ctx.db, budget_id, ctx.session->user_id);
  if (!ctx.budget) {
    if (!budget_exists(ctx.db, budget_id)) throw not_found("There is no such budget.");
    throw HttpError(403, "You don't have access to this budget.");
  }
  if (access == Access::kManager && !ctx.budget->can_manage()) {
    throw HttpError(403, "Only this budget's owners and admins can do that.");
  }
}

// Counts a request as being handled while it lives.
struct InFlight {
  explicit InFlight(std::atomic<int>& count) : count_(count) { ++count_; }
  ~InFlight() { --count_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  std::atomic<int>& count_;
};

ConnectionLimits connection_limits(const ServiceConfig& config) {
  ConnectionLimits limits;
  limits.max_body = std::max(kMaxBody, kMaxStatementFile);
  limits.request_timeout = config.request_timeout;
  if (config.workers) limits.workers = *config.workers;
  return limits;
}

bool same_text(std::string text, const char* expected) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text == expected;
}

ServiceConfig checked(ServiceConfig config) {
  if (config.local_sign_in && !is_loopback_name(config.host)) {
    // Local sign-in signs anyone who reaches the service in as the local user.
    throw std::invalid_argument(
        "--local-sign-in needs the service to listen on a loopback address (127.0.0.1, ::1 or "
        "localhost), not " +
        config.host);
  }
  if (!config.issuer.empty() && !is_secure_address(config.issuer)) {
    // The code, the client secret and the tokens would cross the network in the clear.
    throw std::invalid_argument("--issuer must be an https address, not " + config.issuer);
  }
  if (!config.public_url.empty()) {
    // A proxy passes on the name people use; the page on that origin changes data with its
    // cookie. Both are this service's own.
    config.allowed_hosts.push_back(config.public_url.substr(config.public_url.find("//") + 2));
    config.allowed_origins.push_back(config.public_url);
  }
  return config;
}

}  // namespace

Service::Service(ServiceConfig config)
    : config_(checked(std::move(config))),
      db_(std::make_unique<Db>(config_.db_path)),
      sign_in_attempts_(SignInAttempts::kMaxCount, config_.browser_sign_in_life),
      read_turns_(kReadTurns),
      server_(connection_limits(config_)) {
  ai::install();
  install_detectors();
  // A new file is made at once; an older one may take minutes, so the service listens
  // meanwhile and says that it is upgrading (see run()).
  const int version = schema_version(*db_);
  upgrading_ = (version > 0 && version < latest_schema_version()) || upgrade_held();
  if (!upgrading_) {
    migrate(*db_);
    start_work();
  }
  host_rules_.listen_host = config_.host;
  host_rules_.allowed_hosts = config_.allowed_hosts;
  // Statement files may be larger than other bodies; admit() holds every other call to its own
  // limit before the body is read.
  server_.set_payload_max_length(std::max(kMaxBody, kMaxStatementFile));
  server_.set_socket_options([this](socket_t sock) {
    // Only SO_REUSEADDR, so that a restart may bind while old connections linger in
    // TIME_WAIT. httplib's default adds SO_REUSEPORT, which lets a second service bind the
    // same port and take half of the requests.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_socket_ = sock;
  });
  if (!config_.client_dir.empty()) server_.set_mount_point("/", config_.client_dir);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    InFlight counted(in_flight_);
    handle(req, res);
  };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                           : httplib::Server::HandlerResponse::Handled;
  });
  server_.Options(".*", [this](const httplib::Request& req, httplib::Response& res) {
    add_cors(req, res);
    res.status = 204;
  });
  // Failures that httplib answers itself (an oversized body, a malformed request) get the
  // same JSON form as ours.
  server_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The page on another allowed origin reads these too.
    add_cors(req, res);
    // A request cut off at its limit fails as a read; say why.
    if (const ClientStream* client = current_client(); client && res.body.empty()) {
      if (client->timed_out()) {
        write_error(res, 408, "The request took too long to arrive.");
      } else if (client->head_too_large()) {
        write_error(res, 431, "The request's headers are too large.");
      } else if (client->body_too_large()) {
        write_error(res, 413, "The request is too large.");
      }
    }
    if (!res.body.empty()) return;
    if (res.status == 413) {
      write_error(res, 413, too_large_message(req.method, req.path));
    } else if (res.status == 404) {
      write_error(res, 404, "Not found.");
    } else {
      write_error(res, res.status, "The request couldn't be handled.");
    }
  });
}

Service::~Service() {
  stopping_ = true;
  if (upgrade_.joinable()) upgrade_.join();
  // The workers use the turns at the database, which go before them.
  jobs_.reset();
  notes_.reset();
}

void Service::start_work() {
  // Uploaded statements are kept 90 days; a service that was not running when they expired
  // deletes them now (uploads and the imports list delete them while it runs).
  delete_expired_statement_files(*db_);
  // A statement whose rows were going in when the service stopped is taken out again, whole,
  // and read again from its kept file when next looked at.
  import::remove_unfinished_adds(*db_);
  if (config_.ai) jobs_ = std::make_unique<ai::JobWorker>(*db_, &write_turns_);
  // The notes come from the budget's figures, not the AI, so they are written either way.
  notes_ = std::make_unique<NoteSchedule>(*db_);
}

void Service::upgrade() {
  while (!stopping_ && upgrade_held()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  try {
    // Step by step, each kept when done, so a stop loses at most the step under way.
    for (int next = schema_version(*db_) + 1; next <= latest_schema_version(); ++next) {
      if (stopping_) return;
      migrate(*db_, next);
    }
    start_work();
    upgrading_ = false;
  } catch (const std::exception& e) {
    std::cerr << "tarvel-budget-service: cannot upgrade " << config_.db_path << ": " << e.what()
              << std::endl;
    upgrade_failed_ = true;
    server_.stop();
  }
}

int Service::bind() {
  errno = 0;
  if (config_.port == 0) {
    port_ = server_.bind_to_any_port(config_.host);
  } else {
    port_ = server_.bind_to_port(config_.host, config_.port) ? config_.port : -1;
  }
  // httplib listens with a backlog of 5, which drops connections when many clients connect at
  // once; listening again on the same socket only raises the backlog.
  if (port_ > 0 && listen_socket_ >= 0) ::listen(listen_socket_, kBacklog);
  host_rules_.port = port_;
  if (port_ <= 0) {
    bind_error_ = errno == EADDRINUSE ? "the port is already in use (is another budget service "
                                        "running?)"
                  : errno != 0        ? std::strerror(errno)
                                      : "the address cannot be used";
  }
  return port_;
}

int Service::adopt(int sock) {
  // Only a stream socket already listening will do; its port is where the calls come.
  const auto option = [sock](int name) {
    int value = 0;
    socklen_t size = sizeof value;
    return ::getsockopt(sock, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
  };
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (option(SO_TYPE) != SOCK_STREAM || option(SO_ACCEPTCONN) != 1 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    bind_error_ = "descriptor " + std::to_string(sock) + " is not a listening socket";
    return -1;
  }
  int port = 0;
  if (address.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  } else if (address.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  } else {
    bind_error_ = "descriptor " + std::to_string(sock) + " is not a TCP socket";
    return -1;
  }
  ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  server_.adopt(sock);
  listen_socket_ = sock;
  // Its maker's queue may be short; this one serves a crowd.
  ::listen(sock, kBacklog);
  port_ = port;
  host_rules_.port = port_;
  return port_;
}

bool Service::run() {
  if (upgrading_ && !upgrade_.joinable()) upgrade_ = std::thread([this] { upgrade(); });
  bool ok = server_.listen_after_bind();
  stopping_ = true;
  if (upgrade_.joinable()) upgrade_.join();
  return ok && !upgrade_failed_;
}

void Service::stop() {
  stopping_ = true;
  server_.stop();
}

std::string Service::origin() const {
  return "http://" + config_.host + ":" + std::to_string(port_);
}

void Service::add_cors(const httplib::Request& request, httplib::Response& response) const {
  // The error handler runs after our own handler for every failure; headers must not repeat,
  // since a browser refuses an answer with two allowed origins.
  if (!request.has_header("Origin") || response.has_header("Access-Control-Allow-Origin")) return;
  const std::string origin = request.get_header_value("Origin");
  const auto& allowed = config_.allowed_origins;
  if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) return;
  response.set_header("Access-Control-Allow-Origin", origin);
  response.set_header("Vary", "Origin");
  response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  response.set_header("Access-Control-Max-Age", "600");
}

bool Service::serve_client_page(const httplib::Request& request,
                                httplib::Response& response) const {
  if (request.method != "GET" || config_.client_dir.empty() || is_service_path(request.path)) {
    return false;
  }
  // Any other address is a page of the single-page client.
  std::ifstream file(config_.client_dir + "/index.html", std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  response.set_content(content.str(), "text/html; charset=utf-8");
  return true;
}

bool Service::admit(const httplib::Request& request, httplib::Response& response) const {
  ClientStream* client = current_client();
  // A refused request's body is left unread, so the connection ends after the answer.
  const auto refuse = [&](int status, const std::string& message) {
    write_error(response, status, message);
    if (client) client->close_after_answer();
    return false;
  };
  // A page on another site whose name now points at 127.0.0.1 sends its own name as Host.
  if (!host_allowed(request.get_header_value("Host"), host_rules_)) {
    return refuse(421, "This service doesn't answer to that address.");
  }
  // A form or fetch from another site carries the browser's cookie; another port on this
  // machine is the same site, so SameSite does not stop it. A bearer token is never sent by
  // the browser on its own, so those requests need no such check.
  if (changes_state(request.method) && !request.has_header("Authorization") &&
      request.has_header("Origin") &&
      !origin_allowed(request.get_header_value("Origin"), request.get_header_value("Host"),
                      config_.allowed_origins)) {
    return refuse(403, "Changes can't be made from another site.");
  }
  // Bodies are read up to a limit, however they are sent; a compressed body could inflate
  // far past it, so none is taken.
  const std::string encoding = request.get_header_value("Content-Encoding");
  if (!encoding.empty() && !same_text(encoding, "identity")) {
    return refuse(415, "Send the request uncompressed.");
  }
  const bool chunked = request.has_header("Transfer-Encoding");
  if (chunked && !same_text(request.get_header_value("Transfer-Encoding"), "chunked")) {
    return refuse(501, "The request's transfer coding isn't supported.");
  }
  const bool upload = is_upload(request.method, request.path);
  const std::size_t limit = upload ? kMaxStatementFile : kMaxJsonBody;
  if (chunked) {
    if (client) client->limit_body(limit + kChunkFraming);
  } else if (request.has_header("Content-Length")) {
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      return refuse(400, "The request's length isn't a number.");
    }
    const std::size_t length = std::stoull(text);
    if (length > limit) return refuse(413, too_large_message(request.method, request.path));
    if (client) client->limit_body(length);
  } else if (client) {
    // No length and not chunked: there is no body (httplib would read until the client
    // closes).
    client->limit_body(0, /*ends_there=*/true);
  }
  // httplib reads no body for these methods; what is left must not be read as a request.
  if (!changes_state(request.method) && has_body(request) && client) {
    client->close_after_answer();
  }
  // Every body the calls take is JSON, but for a statement's own bytes; a browser sends
  // text/plain and form bodies across sites without asking first, JSON only after a CORS
  // preflight. A statement from another site is refused by its Origin above.
  if (changes_state(request.method) && has_body(request) && !upload &&
      !is_json_type(request.get_header_value("Content-Type"))) {
    return refuse(415, "Send the request as JSON, with Content-Type application/json.");
  }
  return true;
}

void Service::handle(const httplib::Request& request, httplib::Response& response) {
  add_cors(request, response);
  if (upgrading_) {
    response.status = 503;
    response.set_content(json{{"error", kUpgrading}, {"upgrading", true}}.dump(),
                         "application/json");
    response.set_header("Retry-After", "5");
    return;
  }
  bool path_known = false;
  auto match = match_route(routes(), request.method, request.path, &path_known);
  if (!match) {
    if (serve_client_page(request, response)) return;
    if (path_known) {
      write_error(response, 405, "This address doesn't take " + request.method + ".");
    } else {
      write_error(response, 404, "Not found.");
    }
    return;
  }
  if (request.body.size() > body_limit(request.method, request.path, kMaxBody)) {
    return write_error(response, 413, too_large_message(request.method, request.path));
  }
  // Reads each take a snapshot of their own and run side by side; writes take turns.
  const bool reads = request.method == "GET" && !match->route->writes;
  // Sign-in may wait many seconds on the identity provider without the database; public
  // calls are light, so they take no turn and cannot use them all up.
  std::optional<Turn> in_line;
  if (match->route->access != Access::kPublic) in_line.emplace(reads ? read_turns_ : write_turns_);
  DbTurn turn = reads ? db_->read() : db_->write();
  RequestContext ctx{turn.db(), config_, request,     std::move(match->params),
                     {},        {},      turn.lock(), &sign_in_attempts_};
  if (!reads && in_line && turn.lock() != nullptr) {
    ctx.share_turn = [this, &in_line, lock = turn.lock()] {
      // Nothing waits: keeping the turn saves two hand-overs.
      if (write_turns_.waiting() == 0) return;
      lock->unlock();
      in_line.reset();
      in_line.emplace(write_turns_);
      lock->lock();
    };
    ctx.off_turn = [turns = &write_turns_, &in_line, db = &turn.db(),
                    lock = turn.lock()](const std::function<void()>& work) {
      // Inside a transaction the connection is this request's alone.
      if (db->in_transaction()) return work();
      lock->unlock();
      in_line.reset();
      struct TakeAgain {
        Turns* turns;
        std::optional<Turn>& in_line;
        std::unique_lock<std::mutex>* lock;
        ~TakeAgain() {
          in_line.emplace(*turns);
          lock->lock();
        }
      } take_again{turns, in_line, lock};
      work();
    };
  }
  try {
    // On a database shared with other processes a write may be refused for a conflict with
    // theirs; the request's work is then done again from the start.
    run_retrying_conflicts(
        [&] {
          authorise(ctx, match->route->access);
          write_reply(response, match->route->handler(ctx));
        },
        [&] {
          ctx.session.reset();
          ctx.budget.reset();
        });
  } catch (const DbConflict& e) {
    std::cerr << request.method << " " << request.path << ": " << e.what() << std::endl;
    response.set_header("Retry-After", "1");
    write_error(response, 503, "The service is busy. Please try again.");
  } catch (const HttpError& e) {
    write_error(response, e.status, e.what());
  } catch (const json::exception& e) {
    write_error(response, 400, "The request has a field of the wrong type.");
  } catch (const DbDamaged& e) {
    std::cerr << request.method << " " << request.path << ": " << e.what() << std::endl;
    write_error(response, 500,
                "The budget database file is damaged, so this can't be done. Restore the file "
                "from a backup.");
  } catch (const std::exception& e) {
    std::cerr << request.method << " " << request.path << ": " << e.what() << std::endl;
    write_error(response, 500, "Something went wrong on the service. Please try again.");
  }
}

}  // namespace tarvel
