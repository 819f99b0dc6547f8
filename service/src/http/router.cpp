#include "http/router.h"

#include <malloc.h>

#include <string_view>

#include "http/http_error.h"

namespace tarvel {

namespace {

// Answers larger than this are followed by handing freed memory back to the system.
constexpr std::size_t kTrimAfter = 1 << 20;

// By default every request thread may get a malloc arena of its own (up to eight per core), each
// keeping what it once held, and blocks freed from a large answer raise the size above which
// memory is mapped (and given back when freed) for good. A few arenas and a fixed threshold keep
// the service's size near what it uses. Set before main, ahead of any thread.
[[maybe_unused]] const bool kMemoryTuned = [] {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  return true;
}();

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool match_path(const std::string& pattern, const std::string& path,
                std::map<std::string, std::string>& params) {
  auto want = segments(pattern), got = segments(path);
  if (want.size() != got.size()) return false;
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto w = want[i];
    if (w.size() >= 2 && w.front() == '{' && w.back() == '}') {
      if (got[i].empty()) return false;
      found[std::string(w.substr(1, w.size() - 2))] = std::string(got[i]);
    } else if (w != got[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}
}  // namespace

std::string RequestContext::query(const char* name) const {
  return request.has_param(name) ? request.get_param_value(name) : std::string();
}

Reply Reply::redirect(const std::string& location) {
  Reply r;
  r.status = 302;
  r.raw = "";
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", location);
  return r;
}

void serialise(Reply& reply) {
  if (reply.raw) return;
  try {
    reply.raw = reply.body.dump();
  } catch (const json::exception& e) {
    throw AnswerError(std::string("the answer couldn't be written: ") + e.what());
  }
  reply.content_type = "application/json";
  reply.body = nullptr;
  if (reply.raw->size() > kMaxJsonAnswer) {
    throw AnswerError("the answer would be " + std::to_string(reply.raw->size()) + " bytes");
  }
}

Reply Handler::operator()(RequestContext& ctx) const {
  try {
    Reply reply = f_(ctx);
    serialise(reply);
    // What a large answer was built from (records, the JSON tree: many small blocks) is free
    // now; give it back to the system rather than keep it for good.
    if (reply.raw->size() > kTrimAfter) malloc_trim(0);
    return reply;
  } catch (const DbFull&) {
    throw HttpError(507, kDiskFullMessage);
  }
}

std::optional<RouteMatch> match_route(const std::vector<Route>& routes, const std::string& method,
                                      const std::string& path, bool* path_known) {
  if (path_known) *path_known = false;
  for (const auto& route : routes) {
    std::map<std::string, std::string> params;
    if (!match_path(route.pattern, path, params)) continue;
    if (path_known) *path_known = true;
    if (route.method == method) return RouteMatch{&route, std::move(params)};
  }
  return std::nullopt;
}

}  // namespace tarvel
