// The calls of Review and the AI log: what waits for a person, approving and turning down, the
// log of changes with undo, and whether the AI is at work.
#pragma once

#include "http/router.h"

namespace tarvel::ai {

// Registers the change kinds, the job steps and the hooks of the AI; call once before the
// service answers requests. Safe to call again.
void install();

Reply review(RequestContext& ctx);
Reply review_count(RequestContext& ctx);
Reply approve(RequestContext& ctx);
Reply reject(RequestContext& ctx);
Reply approve_all_of_kind(RequestContext& ctx);
Reply list_changes_call(RequestContext& ctx);
Reply undo(RequestContext& ctx);
Reply job_state(RequestContext& ctx);

}  // namespace tarvel::ai
