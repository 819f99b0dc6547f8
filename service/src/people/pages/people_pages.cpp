#include "people/pages/people_pages.h"

#include <string_view>

#include "http/http_error.h"
#include "people/pages/page_files.h"

namespace tarvel {

namespace {

// The pages run only their own files and call only this service; nobody may frame them (the
// people page's buttons change who is in a budget).
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct PageFile {
  std::string_view path;
  std::string_view file;
  const char* content_type;
};

constexpr PageFile kFiles[] = {
    {"/people", "people.html", "text/html; charset=utf-8"},
    {"/join", "join.html", "text/html; charset=utf-8"},
    {"/people/people.js", "people.js", "text/javascript; charset=utf-8"},
    {"/people/join.js", "join.js", "text/javascript; charset=utf-8"},
    {"/people/page.js", "page.js", "text/javascript; charset=utf-8"},
    {"/people/page.css", "page.css", "text/css; charset=utf-8"},
};

}  // namespace

Reply people_page_file(RequestContext& ctx) {
  for (const PageFile& page : kFiles) {
    if (page.path != ctx.request.path) continue;
    Reply reply;
    reply.content_type = page.content_type;
    reply.raw = std::string(page_file(page.file));
    reply.headers.emplace_back("Content-Security-Policy", kPolicy);
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // The join page's address may still hold an invitation's token.
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    return reply;
  }
  throw not_found("Not found.");
}

}  // namespace tarvel
