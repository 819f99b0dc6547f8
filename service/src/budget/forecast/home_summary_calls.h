// The home call: the current budget month at a glance.
#pragma once

#include "http/router.h"

namespace tarvel {

Reply get_home(RequestContext& ctx);

}  // namespace tarvel
