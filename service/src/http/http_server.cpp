#include "http/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "http/http_error.h"
#include "http/routes.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "store/migrations.h"

namespace tarvel {

namespace {

// Bodies larger than this are refused before any handler runs (statement files included).
constexpr std::size_t kMaxBody = 16 << 20;
// Requests wait for the database one at a time anyway; the workers are for many open
// connections (browsers keep theirs alive).
constexpr std::size_t kWorkers = 32;
constexpr int kBacklog = 512;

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

bool is_service_path(const std::string& path) {
  return path.rfind("/api/", 0) == 0 || path == "/api" || path.rfind("/auth/", 0) == 0;
}

// Checks who calls and what they may do, as the route's access asks.
void authorise(RequestContext& ctx, Access access) {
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

}  // namespace

Service::Service(ServiceConfig config)
    : config_(std::move(config)), db_(std::make_unique<Db>(config_.db_path)) {
  migrate(*db_);
  server_.set_payload_max_length(kMaxBody);
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_.set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listen_socket_ = sock;
  });
  if (!config_.client_dir.empty()) server_.set_mount_point("/", config_.client_dir);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  server_.Options(".*", [this](const httplib::Request& req, httplib::Response& res) {
    add_cors(req, res);
    res.status = 204;
  });
  // Failures that httplib answers itself (an oversized body, a malformed request) get the
  // same JSON form as ours.
  server_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The page on another allowed origin reads these too.
    add_cors(req, res);
    if (!res.body.empty()) return;
    if (res.status == 413) {
      write_error(res, 413, "The request is too large.");
    } else if (res.status == 404) {
      write_error(res, 404, "Not found.");
    } else {
      write_error(res, res.status, "The request couldn't be handled.");
    }
  });
}

Service::~Service() = default;

int Service::bind() {
  if (config_.port == 0) {
    port_ = server_.bind_to_any_port(config_.host);
  } else {
    port_ = server_.bind_to_port(config_.host, config_.port) ? config_.port : -1;
  }
  // httplib listens with a backlog of 5, which drops connections when many clients connect at
  // once; listening again on the same socket only raises the backlog.
  if (port_ > 0 && listen_socket_ >= 0) ::listen(listen_socket_, kBacklog);
  return port_;
}

bool Service::run() { return server_.listen_after_bind(); }

void Service::stop() { server_.stop(); }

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

void Service::handle(const httplib::Request& request, httplib::Response& response) {
  add_cors(request, response);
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
  // Reads each take a snapshot of their own and run side by side; writes take turns.
  DbTurn turn = request.method == "GET" ? db_->read() : db_->write();
  RequestContext ctx{turn.db(), config_, request, std::move(match->params), {}, {}, turn.lock()};
  try {
    authorise(ctx, match->route->access);
    write_reply(response, match->route->handler(ctx));
  } catch (const HttpError& e) {
    write_error(response, e.status, e.what());
  } catch (const json::exception& e) {
    write_error(response, 400, "The request has a field of the wrong type.");
  } catch (const std::exception& e) {
    std::cerr << request.method << " " << request.path << ": " << e.what() << std::endl;
    write_error(response, 500, "Something went wrong on the service. Please try again.");
  }
}

}  // namespace tarvel
