// A household's members: owners change roles and remove people; anyone but the last owner may
// leave. A budget always keeps an owner.
#pragma once

#include <string>

#include "http/router.h"

namespace tarvel {

bool is_role(const std::string& role);

Reply change_member_role(RequestContext& ctx);
Reply remove_member(RequestContext& ctx);
Reply leave_budget(RequestContext& ctx);

}  // namespace tarvel
