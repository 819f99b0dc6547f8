// The budget month calls: a month's figures, setting a category's amount, suggested amounts.
#pragma once

#include "http/router.h"

namespace tarvel {

Reply get_month(RequestContext& ctx);
Reply set_month_amount(RequestContext& ctx);
Reply suggest_month_amounts(RequestContext& ctx);

}  // namespace tarvel
