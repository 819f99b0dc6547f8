// The calls of the import page: upload a statement, list and show imports, choose a CSV file's
// columns, add a checked statement anyway, throw an import away, and undo one. They only adapt
// HTTP to the import's flow (import_flow.h).
#pragma once

#include <cstddef>
#include <string>

#include "http/router.h"

namespace tarvel {

// Statement files may be up to 20 MiB; other bodies keep the service's general limit.
inline constexpr std::size_t kMaxStatementFile = 20u << 20;

// The statement upload, whose body is the file's own bytes rather than JSON.
bool is_upload(const std::string& method, const std::string& path);

// The largest body a call takes: kMaxStatementFile for the upload, `general_limit` for others.
std::size_t body_limit(const std::string& method, const std::string& path,
                       std::size_t general_limit);
// What a call says of a body over its limit.
std::string too_large_message(const std::string& method, const std::string& path);

Reply list_imports_call(RequestContext& ctx);
Reply upload_import(RequestContext& ctx);
Reply get_import(RequestContext& ctx);
Reply map_import_columns(RequestContext& ctx);
Reply accept_import(RequestContext& ctx);
Reply discard_import(RequestContext& ctx);
Reply undo_import(RequestContext& ctx);
// Opens the column form again for a CSV import that is not in the budget.
Reply reopen_import_columns(RequestContext& ctx);

}  // namespace tarvel
