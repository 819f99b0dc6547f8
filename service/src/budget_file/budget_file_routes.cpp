/*
 * Answers a request with the current budget written out as one attachment; the whole text is
 * gathered in memory first, so a large budget costs that much memory.
 */
#include "budget_file/budget_file_routes.h"

#include <sstream>

#include "budget_file/budget_file_format.h"
#include "budget_file/write_budget_file.h"

namespace tarvel {

Reply download_budget_file(RequestContext& ctx) {
  std::ostringstream out;
  write_budget_file(ctx.db, ctx.current_budget().id, out);
  Reply reply;
  reply.raw = std::move(out).str();
  reply.content_type = kBudgetFileType;
  reply.headers.emplace_back("Content-Disposition",
                             std::string("attachment; filename=\"") + kBudgetFileName + "\"");
  return reply;
}

}  // namespace tarvel
