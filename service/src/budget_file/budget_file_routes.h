// The whole budget as a budget file, for the budget's owners and admins to download.
#pragma once

#include "http/router.h"

namespace tarvel {

Reply download_budget_file(RequestContext& ctx);

}  // namespace tarvel
